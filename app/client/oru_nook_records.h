#pragma once

#include "engine/value.h"

#include <QString>

#include <optional>

namespace oru {

// The answer of one Nook action: exactly one of an error for the user or the new listing.
struct NookActionResult {
    std::optional<QString> error;
    std::optional<Value> listing;
};

// The action part of "/nooks/{id}/{action}", ready for the path. The action names the pages send stay as
// they are ("add", "remove", "new-address", "folders", "access", "keep"); in "folders/{folder id}/relink" and
// "folders/{folder id}/remove" the folder id becomes one encoded segment whatever it holds; anything else
// travels as one encoded segment, so no action text can reach another endpoint. Nothing for an empty
// action or a folder id that cannot be a segment.
std::optional<QString> nookActionPath(const QString& action);

// "folders/" + folderId + "/" + verb ("relink" or "remove"), for nookAct.
QString nookFolderAction(const QString& folderId, const QString& verb);

} // namespace oru
