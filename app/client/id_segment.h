#pragma once

#include <QString>

#include <optional>

namespace oru {

// An id from the server or the user as exactly one encoded path segment ("a/b" -> "a%2Fb"). Nothing for
// an empty id and for "." and "..", which name no resource and would climb to another endpoint.
std::optional<QString> idSegment(const QString& id);

} // namespace oru
