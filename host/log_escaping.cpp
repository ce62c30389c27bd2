#include "log_escaping.h"

#include "engine/log_text.h"

#include <QtGlobal>

namespace oru::host {

namespace {

// The handler that was in place before ours (Qt's own when none was): the host's one process-wide hook.
QtMessageHandler g_before = nullptr;

void escapingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_before)
        g_before(type, context, logSafe(message));
}

} // namespace

void installLogEscaping()
{
    // Qt answers its own default handler when none was installed; installing twice keeps the first.
    const QtMessageHandler previous = qInstallMessageHandler(escapingHandler);
    if (previous != escapingHandler)
        g_before = previous;
}

} // namespace oru::host
