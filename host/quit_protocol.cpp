/*
 * Decides whether the process may end now, must wait, or must first let App stop its server. Each
 * request passes through shouldTerminate(), which reads three flags and the desktop channel; App's
 * later calls to performQuit() or finishTerminate() complete what was cancelled or held.
 */
#include "quit_protocol.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace oru::host {

void QtProcessExit::exit(int code)
{
    QCoreApplication::exit(code);
}

QuitProtocol::QuitProtocol(Clock& clock, const Timings& timings, ProcessExit& exit, QObject* parent)
    : QObject(parent), m_clock(clock), m_timings(timings), m_exit(exit)
{}

void QuitProtocol::requestTerminate()
{
    if (shouldTerminate() == Reply::Now)
        m_exit.exit(0);
}

void QuitProtocol::requestTerminateWithoutAsking()
{
    if (shouldTerminate(false) == Reply::Now)
        m_exit.exit(0);
}

QuitProtocol::Reply QuitProtocol::shouldTerminate(bool ask)
{
    if (m_serverStopped)
        return Reply::Now;
    MethodChannel* channel = m_channel.data();
    if (m_allowTerminate) {
        if (!channel || m_terminateReplyPending)
            return Reply::Now;
        // Marks the hold that finishTerminate() or the timer will grant. Another request during
        // the hold gets Now.
        m_terminateReplyPending = true;
        channel->send(QStringLiteral("onUpdateQuit"));
        // Whichever comes first, App's answer or this timer, clears the flag in grantHeld(), so
        // the other does nothing.
        Timer::singleShot(m_clock, m_timings.updateQuitHold, this, [this] {
            if (m_terminateReplyPending)
                grantHeld();
        });
        return Reply::Later;
    }
    if (!channel)
        return Reply::Now;
    if (!ask) {
        channel->send(QStringLiteral("onQuitRequested"), Value{{"ask", false}});
        return Reply::Cancel;
    }
    if (m_bringForward)
        m_bringForward();
    channel->send(QStringLiteral("onQuitRequested"));
    return Reply::Cancel;
}

void QuitProtocol::performQuit()
{
    // With this set, the queued request below gets Now without asking App again.
    m_serverStopped = true;
    m_allowTerminate = true;
    // The reply to performQuit goes out first; the termination runs on a later turn.
    QMetaObject::invokeMethod(this, &QuitProtocol::requestTerminate, Qt::QueuedConnection);
}

void QuitProtocol::finishTerminate()
{
    if (m_terminateReplyPending)
        grantHeld();
}

void QuitProtocol::grantHeld()
{
    m_terminateReplyPending = false;
    m_serverStopped = true;
    m_exit.exit(0);
}

} // namespace oru::host
