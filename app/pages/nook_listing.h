#pragma once

#include "engine/value.h"

#include <QString>
#include <optional>
#include <vector>

namespace oru {

// Reading the Nook listing the server answers to GET /nooks and to every Nook action.

// The maps of a listing's list: anything but a list reads as empty, entries that are not maps are skipped.
std::vector<Value> nookList(const Value& value);

// A key's value as text: a string as is, any other value in its text form, "" when missing.
QString nookText(const Value& map, std::string_view key);

// The Nook of `yours` whose id reads as `id`. Ids compare as text, so a numeric id still finds its Nook.
std::optional<Value> findNook(const Value& listing, const QString& id);

// How many files a folder shows: "" when files is not a whole number.
QString nookFilesLine(const Value& folder);

// The first word of a person's name ("" for a blank name).
QString firstWordOf(const QString& name);

// The folder a server-given path names, ready to show, or nothing: only an existing absolute directory
// counts, so a relative path, a file or something that reads like an option is never handed on.
std::optional<QString> showableFolder(const QString& path);

} // namespace oru
