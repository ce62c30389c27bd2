#pragma once

#include "engine/clock.h"
#include "engine/method_channel.h"

namespace oru::host {

// The host's side of "<app id>/storage": the current time zone, and marking a file or folder as not to be
// backed up (the freedesktop extended attribute user.xdg.robots.backup = "false").
class StorageChannel {
public:
    explicit StorageChannel(Clock& clock);

    void handle(const MethodCall& call, const MethodReply& reply);

    // Empty on success, else the system's description of the failure.
    static QString excludeFromBackup(const QString& path);

private:
    Clock& m_clock;
};

} // namespace oru::host
