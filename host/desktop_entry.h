#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace oru::host {

// Reading and writing the freedesktop desktop-entry format, as far as autostart and launching need it.
namespace desktop_entry {

// One argument of an Exec line, quoted when it holds a reserved character ("%" doubled as always).
QString quoteArgument(const QString& argument);
// The Exec value for a program and its arguments, escaped for the file (backslashes doubled).
QString execValue(const QStringList& programAndArguments);
// The program and its arguments from an Exec value as stored in the file; field codes (%f, %U, ...) are
// dropped. Nothing when the value is malformed (an unterminated quote).
std::optional<QStringList> parseExec(const QString& storedValue);

// The keys of the [Desktop Entry] group; nothing when the file can't be read or has no such group.
std::optional<std::map<QString, QString>> readGroup(const QString& path);

} // namespace desktop_entry

} // namespace oru::host
