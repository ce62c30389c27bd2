/*
 * Reads typed values from a string-keyed map, giving a fallback or an empty result where the key
 * is missing or the type is wrong. The typed getters fetch through value() and then test what came
 * back.
 */
#include "vm_reader.h"

namespace oru {

// Keeps its own copy, and always an object, so lookups need no type check of the map itself.
VmReader::VmReader(const Value& map) : m_map(map.is_object() ? map : Value::object()) {}

bool VmReader::has(std::string_view key) const
{
    return m_map.contains(key);
}

const Value& VmReader::value(std::string_view key) const
{
    return member(m_map, key);
}

QString VmReader::text(std::string_view key, const QString& fallback) const
{
    return textIfString(value(key)).value_or(fallback);
}

std::optional<QString> VmReader::optText(std::string_view key) const
{
    return textIfString(value(key));
}

QString VmReader::textForm(std::string_view key, const QString& fallback) const
{
    const Value& v = value(key);
    // A stored null counts as missing here, though has() reports its key as present.
    return v.is_null() ? fallback : textOf(v);
}

bool VmReader::flag(std::string_view key) const
{
    return isTrue(value(key));
}

std::optional<bool> VmReader::optBool(std::string_view key) const
{
    const Value& v = value(key);
    if (v.is_boolean())
        return v.get<bool>();
    return std::nullopt;
}

std::optional<double> VmReader::number(std::string_view key) const
{
    return realNumber(value(key));
}

double VmReader::number(std::string_view key, double fallback) const
{
    return realNumber(value(key)).value_or(fallback);
}

VmReader VmReader::map(std::string_view key) const
{
    // Nested reads can be chained: with "a" missing, map("a").map("b").text("c") still ends in the
    // fallback.
    return VmReader(value(key));
}

std::vector<Value> VmReader::maps(std::string_view key) const
{
    std::vector<Value> out;
    const Value& v = value(key);
    if (!v.is_array())
        return out;
    // Positions are kept: [{"x":1}, 7] gives two entries, the second an empty map.
    for (const Value& element : v)
        out.push_back(element.is_object() ? element : Value::object());
    return out;
}

std::vector<Value> VmReader::list(std::string_view key) const
{
    const Value& v = value(key);
    if (!v.is_array())
        return {};
    return std::vector<Value>(v.begin(), v.end());
}

} // namespace oru
