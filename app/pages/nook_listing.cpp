/*
 * Reads Nook data from loosely typed values and turns it into what a page can show. Input of the
 * wrong shape gives an empty list, an empty string or no value, so callers test the result instead
 * of catching errors.
 */
#include "nook_listing.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace oru {

// Entries that aren't objects are dropped, so positions in the result may differ from those in the
// source. The entries are copies.
std::vector<Value> nookList(const Value& value)
{
    std::vector<Value> out;
    if (!value.is_array())
        return out;
    for (const Value& entry : value) {
        if (entry.is_object())
            out.push_back(entry);
    }
    return out;
}

QString nookText(const Value& map, std::string_view key)
{
    return textOf(member(map, key));
}

std::optional<Value> findNook(const Value& listing, const QString& id)
{
    for (Value& nook : nookList(member(listing, "yours"))) {
        const Value& nookId = member(nook, "id");
        // An entry without an id is passed over first, so it can't match even when `id` is empty.
        // Moving the match out is fine, as nookList() made copies.
        if (!nookId.is_null() && textOf(nookId) == id)
            return std::move(nook);
    }
    return std::nullopt;
}

QString nookFilesLine(const Value& folder)
{
    const Value& files = member(folder, "files");
    if (!files.is_number_integer())
        return {};
    const QString count = textOf(files);
    // Tested before the counts, since the number is then only a lower part of the total: 200 gives
    // "The first 200 files".
    if (isTrue(member(folder, "more")))
        return QStringLiteral("The first ") + count + QStringLiteral(" files");
    if (count == QLatin1String("0"))
        return QStringLiteral("No files yet");
    if (count == QLatin1String("1"))
        return QStringLiteral("1 file");
    return count + QStringLiteral(" files");
}

// Trimming first matters: " Garden Club" would otherwise split into an empty first word. It gives
// "Garden".
QString firstWordOf(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    return trimmed.split(QLatin1Char(' ')).first();
}

// Relative paths and ones with a null character are turned away before the disk is asked. The
// result is tidied as text, so "/a/b/../c" becomes "/a/c", and links are not resolved.
std::optional<QString> showableFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

} // namespace oru
