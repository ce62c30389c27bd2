#pragma once

#include "engine/value.h"

namespace oru {

// What the server says about a pending update of the whole application. A default-made value
// (fromServer false) stands for "no answer".
struct PendingUpdate {
    bool autoInstall = false;
    bool betaUpdates = false;
    bool fromServer = false;
    bool pending = false;
    qint64 termsGateBuild = 0;
    bool updateCheck = true;

    // Throws OruFormatError when "terms_gate_build" is not a number.
    static PendingUpdate fromJson(const Value& json);
};

} // namespace oru
