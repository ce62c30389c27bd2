/*
 * Reads the server's answer about a pending application update into a flat struct.
 */
#include "oru_update_records.h"

#include "app/client/record_reader.h"

namespace oru {

PendingUpdate PendingUpdate::fromJson(const Value& json)
{
    const RecordReader r(json, "pending_update");
    PendingUpdate u;
    u.autoInstall = r.trueOnly("auto_install");
    u.betaUpdates = r.trueOnly("beta_updates");
    // Marks a parsed answer, even one with no known keys, apart from a default-made value.
    u.fromServer = true;
    u.pending = r.trueOnly("pending");
    u.termsGateBuild = r.integer("terms_gate_build");
    u.updateCheck = r.trueUnlessFalse("update_check");
    return u;
}

} // namespace oru
