/*
 * Converts log filters into a query string and the server's JSON into a page of entries. Nothing
 * is kept between calls, and nothing here touches the network. Absent or empty filters drop out
 * before encoding, and a wrong type in the answer ends the conversion with an exception.
 */
#include "oru_activity.h"

#include "app/client/record_reader.h"
#include "app/client/server_transport.h"

namespace oru {

namespace {

bool given(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

QStringList textsOf(const RecordReader& r, std::string_view key)
{
    QStringList out;
    const Value& list = r.raw(key);
    if (list.is_null())
        return out;
    if (!list.is_array())
        r.fail(key, "a list");
    // Filter values the server offers are shown as text whatever their type.
    for (const Value& element : list)
        out.push_back(textOf(element));
    return out;
}

} // namespace

QString ActivityQuery::queryString() const
{
    QList<QPair<QString, QString>> pairs{{QStringLiteral("limit"), QString::number(limit)},
                                         {QStringLiteral("offset"), QString::number(offset)}};
    if (given(since))
        pairs.append({QStringLiteral("since"), *since});
    if (given(type))
        pairs.append({QStringLiteral("type"), *type});
    if (given(actor))
        pairs.append({QStringLiteral("actor"), *actor});
    // Trimming comes before the emptiness test, so a search of only blanks sends no q.
    const QString search = q ? q->trimmed() : QString();
    if (!search.isEmpty())
        pairs.append({QStringLiteral("q"), search});
    // The qualifier is needed: the bare name would find this member, which takes no arguments.
    return oru::queryString(pairs);
}

ActivityBatch ActivityBatch::fromJson(const Value& json)
{
    const RecordReader r(json, "log");
    ActivityBatch batch;
    for (const Value* entry : r.objects("entries"))
        batch.entries.push_back(*entry);
    batch.actors = textsOf(r, "actors");
    batch.types = textsOf(r, "types");
    return batch;
}

} // namespace oru
