/*
 * Builds the action part of a Nook request path. nookFolderAction joins a raw folder id and a
 * verb, and nookActionPath later takes that text apart again and encodes the id, so the id must
 * not be encoded beforehand.
 */
#include "oru_nook_records.h"

#include "app/client/id_segment.h"

#include <QStringList>

namespace oru {

std::optional<QString> nookActionPath(const QString& action)
{
    static const QStringList plain{QStringLiteral("add"),     QStringLiteral("remove"),
                                   QStringLiteral("new-address"), QStringLiteral("folders"),
                                   QStringLiteral("access"),  QStringLiteral("keep")};
    if (plain.contains(action))
        return action;

    const QLatin1String folders("folders/");
    for (const QLatin1String verb : {QLatin1String("/relink"), QLatin1String("/remove")}) {
        // The size test stops prefix and verb from sharing a slash: "folders/relink" has 14
        // characters, fewer than 8 + 7, so it is treated as one ordinary segment below.
        if (action.size() >= folders.size() + verb.size() && action.startsWith(folders) && action.endsWith(verb)) {
            // Everything between prefix and verb is the id, slashes included: "folders/a/b/remove"
            // gives "a/b".
            const QString folderId = action.mid(folders.size(), action.size() - folders.size() - verb.size());
            const auto segment = idSegment(folderId);
            if (!segment)
                return std::nullopt;
            return folders + *segment + verb;
        }
    }
    return idSegment(action);
}

QString nookFolderAction(const QString& folderId, const QString& verb)
{
    return QStringLiteral("folders/") + folderId + QLatin1Char('/') + verb;
}

} // namespace oru
