/*
 * Gives typed access to the keys of one JSON object and turns a wrong type into an OruFormatError.
 * The plain getters add a fallback to the optional ones, which fetch the value through raw, treat
 * null as absent and check the type. fail always throws, so the code after each check can rely on
 * the type.
 */
#include "record_reader.h"

#include "app/client/oru_errors.h"

namespace oru {

namespace {

const Value& emptyObject()
{
    // Being static, it outlives every reader that is given it in place of a non-object.
    static const Value empty = Value::object(); // immutable: safe to share between engines
    return empty;
}

} // namespace

// A value that is not an object does not throw here; it reads as an empty record.
RecordReader::RecordReader(const Value& object, const char* record)
    : m_object(object.is_object() ? object : emptyObject()), m_record(record)
{}

void RecordReader::fail(std::string_view key, const char* expected) const
{
    // Record and key form a dotted path, for example: answer key "pairing.device.id" is not a
    // text.
    throw OruFormatError("answer key \"" + std::string(m_record) + "." + std::string(key) + "\" is not " +
                         expected);
}

QString RecordReader::text(std::string_view key, const QString& fallback) const
{
    return optionalText(key).value_or(fallback);
}

std::optional<QString> RecordReader::optionalText(std::string_view key) const
{
    const Value& v = raw(key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        fail(key, "a text");
    return textIfString(v);
}

qint64 RecordReader::integer(std::string_view key, qint64 fallback) const
{
    return optionalInteger(key).value_or(fallback);
}

std::optional<qint64> RecordReader::optionalInteger(std::string_view key) const
{
    return integerAt(key, raw(key));
}

// Takes the value directly so that a caller looping over an object needs no second lookup; the key
// serves only the error message.
std::optional<qint64> RecordReader::integerAt(std::string_view key, const Value& v) const
{
    if (v.is_null())
        return std::nullopt;
    const auto whole = wholeNumber(v);
    if (!whole)
        fail(key, "a whole number in range");
    return whole;
}

double RecordReader::real(std::string_view key, double fallback) const
{
    return optionalReal(key).value_or(fallback);
}

std::optional<double> RecordReader::optionalReal(std::string_view key) const
{
    const Value& v = raw(key);
    if (v.is_null())
        return std::nullopt;
    const auto number = realNumber(v);
    if (!number)
        fail(key, "a number");
    return number;
}

bool RecordReader::trueUnlessFalse(std::string_view key) const
{
    const Value& v = raw(key);
    // Never throws for a wrong type: null, a number or the text "false" all give true.
    return !(v.is_boolean() && !v.get<bool>());
}

std::optional<bool> RecordReader::boolOrNull(std::string_view key) const
{
    const Value& v = raw(key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_boolean())
        fail(key, "true, false or null");
    return v.get<bool>();
}

const Value* RecordReader::objectOrNull(std::string_view key) const
{
    const Value& v = raw(key);
    if (v.is_null())
        return nullptr;
    if (!v.is_object())
        fail(key, "an object or null");
    // Points into the record instead of copying, so the pointer must not outlive it.
    return &v;
}

QList<const Value*> RecordReader::objects(std::string_view key) const
{
    const Value& v = raw(key);
    QList<const Value*> out;
    if (v.is_null())
        return out;
    if (!v.is_array())
        fail(key, "a list");
    for (const Value& element : v) {
        // Elements that are not objects are dropped silently, so the result can be shorter than
        // the list. The pointers refer to the original elements.
        if (element.is_object())
            out.push_back(&element);
    }
    return out;
}

} // namespace oru
