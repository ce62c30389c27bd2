#include "oru_connected_family.h"

#include "app/client/record_reader.h"

namespace oru {

OruConnectedFamily OruConnectedFamily::fromJson(const Value& json)
{
    const RecordReader r(json, "connection");
    OruConnectedFamily f;
    f.state = r.text("state");
    f.familyName = r.text("family_name", QStringLiteral("A Oru family"));
    f.lastContactAt = r.optionalText("last_contact_at");
    f.lastError = r.optionalText("last_error");
    f.lastErrorAt = r.optionalText("last_error_at");
    f.undelivered = r.integer("undelivered");
    // Anything but exactly "direct" goes through the relay.
    const Value& path = r.raw("path");
    // The match is exact and case-sensitive: "Direct", a number or a missing value leaves f.path
    // at its default.
    if (path.is_string() && path.get_ref<const std::string&>() == "direct")
        f.path = QStringLiteral("direct");
    f.offlineMode = r.trueOnly("offline_mode");
    f.photoPath = r.optionalText("photo_path");
    return f;
}

} // namespace oru
