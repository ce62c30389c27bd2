/*
 * Looks up headers and JSON in a received answer without changing it. headerHas() builds on
 * headerValues(), which splits lists, while header() gives the raw first value; detailText() goes
 * through map() and so relies on `data` being decoded already.
 */
#include "http_answer.h"

#include <algorithm>

namespace oru {

// "keep-alive, close" gives two values, "keep-alive" and "close", in the order received.
QList<QByteArray> HttpAnswer::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Qt joins repeated headers with ", "; a verdict is compared as a whole either way.
        for (const QByteArray& part : value.split(','))
            values.append(part.trimmed());
    }
    return values;
}

QByteArray HttpAnswer::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The name ignores case but the value must match exactly, byte for byte.
bool HttpAnswer::headerHas(QByteArrayView name, QByteArrayView value) const
{
    const QList<QByteArray> values = headerValues(name);
    return std::any_of(values.begin(), values.end(), [&](const QByteArray& v) { return v == value; });
}

const Value* HttpAnswer::map() const
{
    return data.is_object() ? &data : nullptr;
}

std::optional<QString> HttpAnswer::detailText() const
{
    const Value* m = map();
    return m ? textIfString(member(*m, "detail")) : std::nullopt;
}

std::optional<Value> HttpAnswer::decodeJson() const
{
    if (!isJson)
        return std::nullopt;
    // A body that is already decoded is returned whatever its size; the limit below is for parsing
    // here.
    if (!data.is_null())
        return data;
    // Read once, off the thread that asked when large; never again here.
    if (jsonRead || body.size() > kJsonReadInPlace)
        return std::nullopt;
    return parseJson(body);
}

bool saysJson(const QByteArray& contentType)
{
    // "Application/JSON; charset=utf-8" becomes "application/json" before it is compared.
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    return mime == "application/json" || (mime.startsWith("application/") && mime.endsWith("+json"));
}

} // namespace oru
