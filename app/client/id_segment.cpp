/*
 * Refuses ids that can't be a path segment and has pathSegment() encode the others.
 */
#include "id_segment.h"

#include "app/client/server_transport.h"

namespace oru {

std::optional<QString> idSegment(const QString& id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return std::nullopt;
    return pathSegment(id);
}

} // namespace oru
