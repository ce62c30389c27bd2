/*
 * Reads single keys of a server answer: both text readers go through one type check, while the
 * flag reader takes a value of any type.
 */
#include "record_reading.h"

#include "oru_errors.h"

namespace oru {

std::optional<QString> optionalText(const Value& map, std::string_view key)
{
    const Value& value = member(map, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw OruFormatError("answer key \"" + std::string(key) + "\" is not a text");
    return toQString(value.get<std::string>());
}

QString textOr(const Value& map, std::string_view key, const QString& fallback)
{
    // An empty text still counts as a value, so "" does not bring in the fallback.
    return optionalText(map, key).value_or(fallback);
}

bool flagOf(const Value& map, std::string_view key)
{
    return isTrue(member(map, key));
}

} // namespace oru
