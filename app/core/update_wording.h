#pragma once

#include "engine/value.h"

#include <QString>
#include <optional>

namespace oru {

// The one wording of a server update's version, build and channel: "1.4.0 (build 412)", "1.4.0 (build 412,
// beta)", "build 412", "1.4.0"; nothing when the update map names neither a version nor a build. Reads
// "latest_version", "latest_build" and "latest_channel" of the server's update status or the glance's update.
std::optional<QString> updateName(const Value& update);

} // namespace oru
