#include "desktop_channel.h"

#include "quit_protocol.h"

namespace oru::host {

DesktopChannel::DesktopChannel(QuitProtocol& quit) : m_quit(quit) {}

void DesktopChannel::handle(const MethodCall& call, const MethodReply& reply)
{
    const QString& method = call.method;
    if (method == QLatin1String("setAllowTerminate")) {
        m_quit.setAllowTerminate(isTrue(call.args));
        reply.success();
    } else if (method == QLatin1String("performQuit")) {
        // The reply is posted before the termination, which runs on a later turn.
        reply.success();
        m_quit.performQuit();
    } else if (method == QLatin1String("finishTerminate")) {
        m_quit.finishTerminate();
        reply.success();
    } else {
        reply.notImplemented();
    }
}

} // namespace oru::host
