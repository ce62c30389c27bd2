#pragma once

#include "engine/clock.h"
#include "engine/method_channel.h"
#include "engine/timings.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace oru::host {

// How the process ends. Behind a seam so tests can see an exit without losing their process.
class ProcessExit {
public:
    virtual ~ProcessExit() = default;
    virtual void exit(int code) = 0;
};

// Ends the application's event loop, which returns from main.
class QtProcessExit final : public ProcessExit {
public:
    void exit(int code) override;
};

// The host's quit protocol. App runs the local server and must stop it before the process ends, so a
// termination request never ends the process on the host's own initiative while App can be asked: it is
// cancelled and App is told (normal path), or held until App answers or the hold runs out (update path).
class QuitProtocol : public QObject {
    Q_OBJECT
public:
    enum class Reply { Now, Cancel, Later };

    QuitProtocol(Clock& clock, const Timings& timings, ProcessExit& exit, QObject* parent = nullptr);

    // The host's end of the main engine's desktop channel; absent until the main engine exists.
    void setDesktopChannel(MethodChannel* channel) { m_channel = channel; }
    // Hides the quick panel and brings the main window to the front (skipped by the caller's own checks).
    void setBringForward(std::function<void()> fn) { m_bringForward = std::move(fn); }

    // One termination request from a person (menu, tray, the "quit" command): decides and, when the answer
    // is "now", ends the process.
    void requestTerminate();
    // The same from a signal or the session ending: nobody is there to answer a question, so App is told to
    // stop its server and quit without asking, and no window is brought forward.
    void requestTerminateWithoutAsking();
    // The decision alone, with its side effects on the flags and messages to App.
    Reply shouldTerminate(bool ask = true);

    // Desktop-channel methods.
    void setAllowTerminate(bool allow) { m_allowTerminate = allow; }
    void performQuit();
    void finishTerminate();

    bool allowTerminate() const { return m_allowTerminate; }
    bool serverStopped() const { return m_serverStopped; }
    bool terminateReplyPending() const { return m_terminateReplyPending; }

private:
    void grantHeld();

    Clock& m_clock;
    const Timings& m_timings;
    ProcessExit& m_exit;
    QPointer<MethodChannel> m_channel;
    std::function<void()> m_bringForward;
    bool m_allowTerminate = false;
    bool m_serverStopped = false;
    bool m_terminateReplyPending = false;
};

} // namespace oru::host
