// The bridge's actions part: what the pages ask of the server and the desktop.
#include "server_actions.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/bridge_links.h"
#include "app/core/bridge/models.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/shell_bridge_support.h"
#include "app/core/command_runner.h"
#include "app/core/desktop_opener.h"
#include "app/core/desktop_state.h"
#include "app/core/diagnostics_report.h"
#include "app/core/local_server.h"
#include "app/core/opener.h"
#include "app/core/power_fix.h"
#include "app/core/product_settings.h"
#include "engine/clock.h"
#include "engine/detach.h"

namespace oru {

// Binds the page actions to their default helpers: a DesktopOpener for links, mail and reports,
// and the process runner for the power fix.
BridgeActions::BridgeActions(const BridgeLinks& links)
    : QObject(&links.bridge()), m_bridge(links.bridge()), m_links(links),
      m_commands(std::make_unique<ProcessCommandRunner>(links.bridge().state().clock()))
{
    auto opener = std::make_shared<DesktopOpener>(m_bridge.state().clock(), m_bridge.state().timings());
    // The pointer does the work and the shared_ptr only keeps it alive: the functions set by
    // openThrough() become the opener's owners once this local is gone.
    openThrough(opener.get(), opener);
    keepAwakeFix = [this] { return PowerFix::keepAwakeOnPower(*m_commands, m_bridge.state().timings()); };
}

BridgeActions::~BridgeActions() = default;

// The caller keeps ownership, so `opener` must outlive its use here. Rebinding all three functions
// also lets go of the default opener they held.
void BridgeActions::useOpener(Opener& opener)
{
    openThrough(&opener, nullptr);
}

// Each lambda copies `keep` without reading it, which ties the opener's life to the functions that
// use it. It is null for a borrowed opener.
void BridgeActions::openThrough(Opener* opener, const std::shared_ptr<void>& keep)
{
    openUrl = [opener, keep](QUrl url) { return opener->openUrl(std::move(url)); };
    // Home folder and time are looked up when a report is written, not when the function is bound.
    writeReport = [this, opener, keep](const QString& text) {
        return writeReportToDownloads(text, m_bridge.state().localServer().home(),
                                      m_bridge.state().clock().localNow(), opener);
    };
    openSupportMail = [opener, keep] { return openSupportEmail(*opener); };
}

// Maps an action's name to the method that carries it out and hands back the text for the user.
// Nothing means there is no failure to tell, and that is also the answer for a name not listed
// here.
QCoro::Task<std::optional<QString>> BridgeActions::runFix(QString action)
{
    if (action == QLatin1String("downloadModel")) {
        auto running = m_bridge.models().downloadActiveModel();
        co_return co_await std::move(running);
    }
    if (action == QLatin1String("keepAwake")) {
        auto running = keepAwake();
        co_return co_await std::move(running);
    }
    if (action == QLatin1String("turnOffOffline")) {
        auto running = setOffline();
        if (co_await std::move(running))
            co_return std::nullopt;
        co_return QStringLiteral("Couldn\u2019t turn off offline mode just now.");
    }
    if (action == QLatin1String("restartRuntime")) {
        auto running = restartRuntime();
        co_return co_await std::move(running);
    }
    if (action == QLatin1String("backupNow")) {
        auto running = backupNow();
        co_return co_await std::move(running);
    }
    if (action == QLatin1String("turnSafetyCheckOn")) {
        auto running = turnSafetyCheckOn();
        co_return co_await std::move(running);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> BridgeActions::setAway(bool on)
{
    auto switching = m_bridge.refresh().changeThenRefresh(m_bridge.state().client().setRemoteAccess(on));
    const auto ok = co_await std::move(switching);
    // An empty `ok` means the bridge ended before the answer; the caller gets false, as for a
    // refusal.
    if (!ok)
        co_return false;
    co_return *ok;
}

// Takes no argument because it only turns offline mode off: the client is always sent false.
QCoro::Task<bool> BridgeActions::setOffline()
{
    auto switching = m_bridge.refresh().changeThenRefresh(m_bridge.state().client().setOfflineMode(false));
    const auto ok = co_await std::move(switching);
    if (!ok)
        co_return false;
    co_return *ok;
}

QCoro::Task<std::optional<QString>> BridgeActions::backupNow()
{
    // Taken before the wait, since m_links may no longer be there to ask afterwards.
    const Owner owner = m_links.life();
    auto running = m_bridge.refresh().changeThenRefresh(m_bridge.state().client().runBackup());
    const auto result = co_await std::move(running);
    if (!result)
        co_return std::nullopt;
    if (result->ok) {
        // The backup's result can be in hand although the bridge has ended since, so saying it
        // needs this check.
        if (owner.alive())
            m_bridge.say(QStringLiteral("Backed up."));
        co_return std::nullopt;
    }
    // The server's own message wins; the general text fills in only when that is empty.
    co_return result->message.isEmpty() ? QStringLiteral("The backup didn\u2019t finish.") : result->message;
}

QCoro::Task<std::optional<QString>> BridgeActions::restartRuntime()
{
    const Owner owner = m_links.life();
    auto running = m_bridge.refresh().changeThenRefresh(m_bridge.state().client().restartRuntime());
    const auto ok = co_await std::move(running);
    if (!ok)
        co_return std::nullopt;
    // Unlike the empty `ok` above, this is a real answer from the server: the runtime did not
    // start.
    if (!*ok)
        co_return QStringLiteral("It didn\u2019t start. Try Restart Oru Server in Troubleshooting.");
    if (owner.alive())
        m_bridge.say(QStringLiteral("Oru\u2019s brain is running again."));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> BridgeActions::turnSafetyCheckOn()
{
    const Owner owner = m_links.life();
    // Asks through awaitFor() and not changeThenRefresh(), because a restart of the server
    // follows.
    auto asking = awaitFor(owner, m_bridge.state().client().turnSafetyCheckOn());
    const auto ok = co_await std::move(asking);
    if (!ok)
        co_return std::nullopt;
    if (!*ok)
        co_return QStringLiteral(
            "Oru couldn\u2019t turn it back on. Try Restart Oru Server in Troubleshooting.");
    // The next start of the server gets the cleaned environment; the admin signs in again after it.
    m_bridge.state().useOwnHelpers = true;
    // Detached, with useOwnHelpers already set so that this restart sees it. The caller gets its
    // answer at once: nothing here means the server agreed, not that it is running again.
    detachFor(owner, restartServer(), "shell");
    co_return std::nullopt;
}

QCoro::Task<> BridgeActions::restartServer()
{
    const Owner owner = m_links.life();
    auto restarting = awaitFor(owner, m_bridge.state().restartServer());
    co_await std::move(restarting);
}

QCoro::Task<std::optional<QString>> BridgeActions::keepAwake()
{
    // keepAwakeFix is called unchecked, so it must stay set; the constructor gives it the default
    // fix.
    auto fixing = m_bridge.refresh().changeThenRefresh(keepAwakeFix());
    const auto result = co_await std::move(fixing);
    if (!result)
        co_return std::nullopt;
    co_return *result;
}

// Tries the Mac app through the desktop channel, then the web page, and tells the person only when
// both failed.
QCoro::Task<> BridgeActions::openOru(bool fromMenu)
{
    const Owner owner = m_links.life();
    MethodChannel* desktop = m_bridge.state().desktopChannel();
    if (desktop) {
        auto asking = desktop->invoke(QStringLiteral("openOruForMac"));
        const MethodResult result = co_await std::move(asking);
        // invoke() is awaited directly and not through awaitFor(), so the owner has to be checked
        // by hand before any member is used.
        if (!owner.alive())
            co_return;
        if (result.isSuccess() && isTrue(result.value))
            co_return;
        // A successful call that didn't return true is not logged; it just falls through to the
        // web page.
        if (!result.isSuccess())
            bridgeLog(QStringLiteral("Oru for Mac unavailable: ") + describeResult(result));
    } else {
        bridgeLog(QStringLiteral("Oru for Mac unavailable: no desktop channel"));
    }
    const QUrl page(settings::kGettingStartedUrl);
    if (openUrl) {
        auto opening = awaitOrDrop(owner, openUrl(page));
        if (co_await std::move(opening))
            co_return;
    }
    // Nothing opened (no browser): the person is told, in the main window when the menu asked.
    if (fromMenu)
        m_links.sendWindow(QStringLiteral("showMain"));
    // Comes after showMain, so that the main window has been asked for before the text is said.
    m_bridge.say(couldNotOpenText(page));
}

QCoro::Task<std::optional<QString>> BridgeActions::saveReport()
{
    const Owner owner = m_links.life();
    // The report's own time is taken here, before collecting starts; writeReport() reads the clock
    // again once the text is complete.
    auto collecting =
        awaitFor(owner, collectDiagnosticsReport(m_bridge.state().client(), m_bridge.version(),
                                                 m_bridge.build(), m_bridge.state().clock().localNow()));
    const auto text = co_await std::move(collecting);
    // Nothing is written when the bridge ended meanwhile or no writeReport is set, and the caller
    // gets no text in either case.
    if (!text || !writeReport)
        co_return std::nullopt;
    co_return writeReport(*text);
}

} // namespace oru
