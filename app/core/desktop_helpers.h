#pragma once

#include "engine/lifetime.h"
#include "engine/method_channel.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class Clock;
class DesktopState;
struct Timings;

// The application's version as the host reports it; each text empty when unknown.
struct AppVersion {
    QString build;
    QString version;
};

// The host's "appVersion" over its desktop channel (null: no host); empty texts on any failure.
QCoro::Task<AppVersion> readAppVersion(QPointer<MethodChannel> desktop);

// What the desktop state asks of the desktop services around it (the updater, the sign-in pictures).
// These defaults talk to the host's desktop channel directly; the updater replaces them with its own.
class DesktopHelpers {
public:
    using StageSink = std::function<void(const QString& stage, const std::optional<QString>& detail)>;
    using ProcessExit = std::function<void(int code)>;

    // `desktop` may be null (no host); `exitProcess` defaults to ending the application's event loop.
    DesktopHelpers(Clock& clock, const Timings& timings, MethodChannel* desktop,
                   ProcessExit exitProcess = {});
    virtual ~DesktopHelpers();

    // The host's "appVersion"; empty texts on any failure.
    virtual QCoro::Task<AppVersion> appVersion();
    // Where update stages go once the server has proved itself.
    virtual void setStageSink(StageSink sink) { m_stageSink = std::move(sink); }
    // One tick of the update poll; runs every 45 s once the first proof passed.
    virtual QCoro::Task<> updatePollTick(DesktopState& state);
    // Fills in missing sign-in pictures after a sign-in; not awaited.
    virtual QCoro::Task<> backfillLoginThumbnails(DesktopState& state);
    // Tells the host to quit (waiting a bounded time for its answer), then ends the process with status 0.
    virtual QCoro::Task<> performQuit();

protected:
    Clock& m_clock;
    const Timings& m_timings;
    QPointer<MethodChannel> m_desktop;
    ProcessExit m_exitProcess;
    StageSink m_stageSink;
    LifeFlag m_life; // waits of these helpers end with them
};

} // namespace oru
