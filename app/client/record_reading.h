#pragma once

#include "engine/value.h"

#include <QString>

#include <optional>
#include <string_view>

namespace oru {

// Readers for the keys of server answers. A key that is missing or null takes the reader's fallback; a value of
// another JSON type than the one read throws OruFormatError, so a changed server never passes for an old one.

// The text under `key`, or nothing when the key is missing or null.
std::optional<QString> optionalText(const Value& map, std::string_view key);
// The text under `key`, or `fallback` when the key is missing or null.
QString textOr(const Value& map, std::string_view key, const QString& fallback = QString());
// True only for the JSON value true; never throws.
bool flagOf(const Value& map, std::string_view key);

} // namespace oru
