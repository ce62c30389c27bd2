/*
 * Talks to the host over its desktop channel to read the application's version and to quit.
 * Failures end mildly: a version that cannot be read becomes empty texts, and a quit the host does
 * not confirm is logged and still ends the process. The poll tick and the thumbnail backfill
 * complete at once without doing anything, as defaults for a subclass to override.
 */
#include "desktop_helpers.h"

#include "app/core/bounded_wait.h"
#include "app/core/picture_workers.h"
#include "engine/clock.h"
#include "engine/lifetime.h"
#include "engine/method_channel.h"
#include "engine/timings.h"

#include <QCoreApplication>
#include <QDebug>

namespace oru {

DesktopHelpers::DesktopHelpers(Clock& clock, const Timings& timings, MethodChannel* desktop,
                               ProcessExit exitProcess)
    : m_clock(clock), m_timings(timings), m_desktop(desktop), m_exitProcess(std::move(exitProcess))
{
    if (!m_exitProcess)
        m_exitProcess = [](int code) { QCoreApplication::exit(code); };
}

DesktopHelpers::~DesktopHelpers() = default;

QCoro::Task<AppVersion> readAppVersion(QPointer<MethodChannel> desktop)
{
    // The channel is needed only to make the call; after the wait just the result is used.
    if (!desktop)
        co_return AppVersion{};
    auto call = desktop->invoke(QStringLiteral("appVersion"));
    const MethodResult result = co_await std::move(call);
    if (!result.isSuccess())
        co_return AppVersion{};
    const Value& v = result.value;
    // A missing or non-text field becomes an empty text on its own, so one half can be known
    // without the other.
    co_return AppVersion{textIfString(member(v, "build")).value_or(QString()),
                         textIfString(member(v, "version")).value_or(QString())};
}

QCoro::Task<AppVersion> DesktopHelpers::appVersion()
{
    auto reading = readAppVersion(m_desktop);
    co_return co_await std::move(reading);
}

QCoro::Task<> DesktopHelpers::updatePollTick(DesktopState&)
{
    co_return;
}

QCoro::Task<> DesktopHelpers::backfillLoginThumbnails(DesktopState&)
{
    co_return;
}

namespace {
QCoro::Task<> askHostToQuit(MethodChannel* desktop)
{
    auto call = desktop->invoke(QStringLiteral("performQuit"));
    const MethodResult result = co_await std::move(call);
    // Any reply but success leaves as an exception. An error with code "busy" and message "saving"
    // reads "busy: saving"; a reply that is neither success nor error gets the fixed text.
    if (!result.isSuccess())
        throw std::runtime_error(result.isError()
                                     ? (result.code + QStringLiteral(": ") + result.message).toStdString()
                                     : std::string("the host did not take the call"));
}
} // namespace

QCoro::Task<> DesktopHelpers::performQuit()
{
    // The picture worker is ours: it goes first, killed and never waited for, so nothing of ours outlives
    // the quit.
    if (PictureWorkers* workers = PictureWorkers::existing())
        workers->end();
    // Stands when there is no channel, so that case skips both waits and goes straight to the
    // exit.
    std::optional<QString> failure = QStringLiteral("no desktop channel");
    if (m_desktop) {
        auto asked =
            awaitOrDrop(m_life, waitAtMost(m_clock, m_timings.quitReplyLimit, askHostToQuit(m_desktop)));
        failure = co_await std::move(asked);
    }
    if (failure) {
        qInfo().noquote() << QStringLiteral("updater: performQuit failed: ") + *failure;
    } else {
        // Only a host that accepted the quit is given this extra time before the process ends.
        auto grace = awaitOrDrop(m_life, delay(m_clock, m_timings.quitGrace));
        co_await std::move(grace);
    }
    // Reached after a failure as well as after the grace, with status 0 in both cases.
    m_exitProcess(0);
}

} // namespace oru
