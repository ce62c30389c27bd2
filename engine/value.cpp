#include "value.h"

#include "engine/json_bounds.h"
#include "engine/json_parse.h"

#include <QStringDecoder>
#include <cmath>
#include <limits>

namespace oru {

QString toQString(const std::string& utf8)
{
    // QString::fromUtf8 drops a leading U+FEFF; a text from the server keeps every character it sent.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string toStd(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString textOf(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        return QString();
    case Value::value_t::string:
        return toQString(value.get_ref<const std::string&>());
    case Value::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // Invalid UTF-8 inside nested strings is replaced rather than thrown.
        return toQString(value.dump(-1, ' ', false, Value::error_handler_t::replace));
    }
}

std::optional<QString> textIfString(const Value& value)
{
    if (!value.is_string())
        return std::nullopt;
    return toQString(value.get_ref<const std::string&>());
}

bool isTrue(const Value& value)
{
    return value.is_boolean() && value.get<bool>();
}

std::optional<qint64> wholeNumber(const Value& value)
{
    // Unsigned first: nlohmann counts unsigned numbers as integers too.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(d) || d >= limit || d < -limit)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

std::optional<double> realNumber(const Value& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

const Value* asMap(const Value& value)
{
    return value.is_object() ? &value : nullptr;
}

const Value* asList(const Value& value)
{
    return value.is_array() ? &value : nullptr;
}

const Value& nullValue()
{
    static const Value null; // immutable: safe to share between engines
    return null;
}

const Value& member(const Value& map, std::string_view key)
{
    if (!map.is_object())
        return nullValue();
    const auto it = map.find(key);
    return it == map.end() ? nullValue() : *it;
}

Value mapOrEmpty(const Value& value)
{
    return value.is_object() ? value : Value::object();
}

std::optional<Value> parseJson(const QByteArray& bytes)
{
    // Counted on the text first: reading and copying a value recurses once per level and costs a node per
    // value, so a deep or wide answer is refused before it is parsed at all.
    if (jsonShape(std::string_view(bytes.constData(), std::size_t(bytes.size())), kMaxJsonDepth,
                  kMaxJsonValues) != JsonShape::fits)
        return std::nullopt;
    Value parsed = parseOrderedJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

QByteArray toJsonBytes(const Value& value)
{
    const std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace oru
