#pragma once

#include "engine/method_channel.h"

namespace oru::host {

class QuitProtocol;

// The host's side of "oru/desktop": what only the operating system can do for the main engine.
class DesktopChannel {
public:
    explicit DesktopChannel(QuitProtocol& quit);

    void handle(const MethodCall& call, const MethodReply& reply);

private:
    QuitProtocol& m_quit;
};

} // namespace oru::host
