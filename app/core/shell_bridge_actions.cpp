// What the bridge does for others: the other windows' intents and requests, and the pages' actions.
#include "app/client/oru_client.h"
#include "app/core/desktop_state.h"
#include "app/core/diagnostics_report.h"
#include "app/core/exception_text.h"
#include "app/core/hub_client.h"
#include "app/core/mac_notices.h"
#include "app/core/opener.h"
#include "app/core/oru_updater.h"
#include "app/core/product_settings.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/timings.h"
#include "shell_bridge.h"
#include "shell_bridge_support.h"

#include <stdexcept>

namespace oru {

namespace {

const QString kNotAllowed = QStringLiteral("not allowed from another window");

// A refusal is an ordinary reply with ok false, so the asking window gets an answer it can read
// instead of an exception.
Value refused()
{
    return Value{{"ok", false}, {"error", toStd(kNotAllowed)}};
}

// A count the activity view sends: missing means the default; anything but a number is refused.
qint64 countArg(const Value& args, const char* key, qint64 fallback)
{
    // Missing and null both give the fallback, while a value that wholeNumber can't read throws:
    // no "limit" gives 60, but "limit": "many" fails the whole request.
    const Value& value = member(args, key);
    if (value.is_null())
        return fallback;
    const std::optional<qint64> number = wholeNumber(value);
    if (!number)
        throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    return *number;
}

// More lenient than countArg: a missing value, a non-string and an empty string all mean "don't
// filter", so "type": "" asks for every type.
std::optional<QString> filterArg(const Value& args, const char* key)
{
    const std::optional<QString> text = textIfString(member(args, key));
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// --- intents
// -------------------------------------------------------------------------------------------------

void ShellBridge::handleIntent(const QString& from, const QString& name, const Value& args)
{
    // An intent is handled the same whichever window sent it, and a name that matches no branch
    // does nothing. There is no reply, so the slower work is detached and runs on after this
    // returns.
    Q_UNUSED(from);
    if (name == QLatin1String("activity")) {
        m_state.noteActivity();
    } else if (name == QLatin1String("lock")) {
        m_state.lockNow();
    } else if (name == QLatin1String("refresh")) {
        detachFor(life(), refreshExtras(), "shell");
    } else if (name == QLatin1String("setAway")) {
        if (unlocked())
            detachFor(life(), setAway(isTrue(member(args, "on"))), "shell");
    } else if (name == QLatin1String("quit")) {
        detachFor(life(), m_state.requestQuit(), "shell");
    } else if (name == QLatin1String("updateNow")) {
        if (unlocked())
            detachFor(life(), updateNowFromIntent(), "shell");
    } else if (name == QLatin1String("openConnect")) {
        // While locked, the page isn't changed, but the main window is still brought up.
        if (unlocked())
            open(QStringLiteral("Connect"), QStringLiteral("Status"), isTrue(member(args, "byKey")));
        sendWindow(QStringLiteral("showMain"));
    } else if (name == QLatin1String("openSettings")) {
        open(QStringLiteral("Settings"), QString(), isTrue(member(args, "byKey")));
        sendWindow(QStringLiteral("showMain"));
    } else if (name == QLatin1String("openOru")) {
        detachFor(life(), openOru(true), "shell");
    }
}

QCoro::Task<> ShellBridge::updateNowFromIntent()
{
    const Owner owner = life();
    // Two layers: the outer one is empty when the bridge ended during the wait, the inner one when
    // the update needs no page. Offline, for example, updateNow gives "Settings/Updates", and only
    // then is the route set and the main window shown.
    std::optional<std::optional<QString>> route;
    try {
        auto updating = awaitFor(owner, updateNow());
        route = co_await std::move(updating);
    } catch (const std::exception& e) {
        bridgeLog(QStringLiteral("update from the menu failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!route || !*route)
        co_return;
    setRoute(**route);
    sendWindow(QStringLiteral("showMain"));
}

// --- requests
// ------------------------------------------------------------------------------------------------

QCoro::Task<Value> ShellBridge::handleRequest(QString from, QString name, Value args)
{
    // Taken before the first wait and kept in the coroutine's frame, so it can still be asked
    // after the bridge itself has gone.
    const Owner owner = life();
    // Checked before the activity is noted, so a refused request doesn't count as the user being
    // there.
    if (!unlocked() || !from.startsWith(QLatin1String("popout:")))
        co_return refused();
    // A pop-out's own timer is not the user.
    if (!isTrue(member(args, "quiet")))
        m_state.noteActivity();

    if (name == QLatin1String("troubleshooting")) {
        auto answering = troubleshootingReply();
        co_return co_await std::move(answering);
    }
    if (name == QLatin1String("activity")) {
        auto answering = activityReply(std::move(args));
        co_return co_await std::move(answering);
    }
    if (name == QLatin1String("saveReport")) {
        // The outer layer empty means the bridge is going, which fails the request. The inner one
        // empty means no report was written, which is a normal reply with ok false and a null
        // path.
        auto saving = awaitFor(owner, saveReport());
        const auto path = co_await std::move(saving);
        if (!path)
            throw std::runtime_error("the main window is closing");
        co_return Value{{"ok", path->has_value()}, {"path", *path ? textValue(**path) : Value(nullptr)}};
    }
    // Without a mail hook the reply is ok false.
    if (name == QLatin1String("emailSupport"))
        co_return Value{{"ok", openSupportMail ? openSupportMail() : false}};
    if (name == QLatin1String("restartServer")) {
        // The reply doesn't wait for the restart: ok true says that it was begun, not that the
        // server came back.
        detachFor(owner, restartServer(), "shell");
        co_return Value{{"ok", true}};
    }
    // An unknown name gets the same refusal as a sender that isn't allowed.
    co_return refused();
}

QCoro::Task<Value> ShellBridge::troubleshootingReply()
{
    const Owner owner = life();
    OruClient& client = m_state.client();
    // QCoro tasks start when they are called, so the three reads run side by side and only the
    // waiting below is in turn. Moving each call down to its wait would make them run one after
    // another.
    auto healthRead = client.adminHealth();
    auto metricsRead = client.adminMetrics();
    auto hardwareRead = client.adminHardware();
    auto healthWait = awaitFor(owner, std::move(healthRead));
    auto health = co_await std::move(healthWait);
    auto metricsWait = awaitFor(owner, std::move(metricsRead));
    auto metrics = co_await std::move(metricsWait);
    auto hardwareWait = awaitFor(owner, std::move(hardwareRead));
    auto hardware = co_await std::move(hardwareWait);
    // The reply needs all three reads; there is no partial one.
    if (!health || !metrics || !hardware)
        throw std::runtime_error("the main window is closing");
    co_return Value{{"ok", true},
                    {"health", HubClient::map(*health)},
                    {"metrics", HubClient::map(*metrics)},
                    {"hardware", HubClient::map(*hardware)},
                    {"version", toStd(m_version)}};
}

// The arguments are taken by value because a coroutine outlives the caller's expression; a
// reference could dangle after the first wait.
QCoro::Task<Value> ShellBridge::activityReply(Value args)
{
    const Owner owner = life();
    ActivityQuery query;
    // With {"offset": 60, "type": ""} the query becomes limit 60, offset 60 and no type filter,
    // which is the second page of everything. A bad count throws here, before the server is asked.
    query.limit = countArg(args, "limit", 60);
    query.offset = countArg(args, "offset", 0);
    query.since = filterArg(args, "since");
    query.type = filterArg(args, "type");
    query.actor = filterArg(args, "actor");
    query.q = filterArg(args, "q");
    auto reading = awaitFor(owner, m_state.client().adminActivity(std::move(query)));
    const auto batch = co_await std::move(reading);
    if (!batch)
        throw std::runtime_error("the main window is closing");
    Value entries = Value::array();
    for (const Value& entry : batch->entries)
        entries.push_back(entry);
    Value actors = Value::array();
    for (const QString& actor : batch->actors)
        actors.push_back(toStd(actor));
    Value types = Value::array();
    for (const QString& type : batch->types)
        types.push_back(toStd(type));
    co_return Value{{"ok", true},
                    {"entries", std::move(entries)},
                    {"actors", std::move(actors)},
                    {"types", std::move(types)}};
}

// --- actions
// -------------------------------------------------------------------------------------------------

QCoro::Task<> ShellBridge::refreshAfter()
{
    const Owner owner = life();
    auto refreshing = awaitFor(owner, refreshExtras());
    co_await std::move(refreshing);
}

// The change is already running when it is handed in. The refresh follows whatever the server
// answered, a refusal included, and is skipped when the wait came back empty or the change threw.
// The result adds one layer: for a bool, empty means the bridge ended, false means the server said
// no. The bridge can also end during the refresh, so callers check their owner before they touch
// it again.
template <typename T> QCoro::Task<std::optional<T>> ShellBridge::changeThenRefresh(QCoro::Task<T> change)
{
    auto sending = awaitFor(life(), std::move(change));
    std::optional<T> answer = co_await std::move(sending);
    if (!answer)
        co_return std::nullopt;
    auto refreshing = refreshAfter();
    co_await std::move(refreshing);
    co_return answer;
}

// Opening a pop-out counts as the user being active; the window itself is opened by whoever
// receives the message.
void ShellBridge::openPopout(const QString& kind)
{
    m_state.noteActivity();
    sendWindow(QStringLiteral("openPopout"), Value{{"kind", toStd(kind)}});
}

// Gives back a sentence for the person, or nothing when there is none to show. An unknown action
// also gives nothing, so a misspelt name looks like a fix that worked.
QCoro::Task<std::optional<QString>> ShellBridge::runFix(QString action)
{
    if (action == QLatin1String("downloadModel")) {
        auto running = downloadActiveModel();
        co_return co_await std::move(running);
    }
    if (action == QLatin1String("keepAwake")) {
        auto running = keepAwake();
        co_return co_await std::move(running);
    }
    if (action == QLatin1String("turnOffOffline")) {
        auto running = setOffline();
        // setOffline answers with a bool, so the sentence for a failure is added here; the other
        // fixes bring their own.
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

// False covers both a refusal from the server and a bridge that ended during the wait.
QCoro::Task<bool> ShellBridge::setAway(bool on)
{
    auto switching = changeThenRefresh(m_state.client().setRemoteAccess(on));
    const auto ok = co_await std::move(switching);
    if (!ok)
        co_return false;
    co_return *ok;
}

// Takes no argument because it can only turn offline mode off; true means the server accepted
// that.
QCoro::Task<bool> ShellBridge::setOffline()
{
    auto switching = changeThenRefresh(m_state.client().setOfflineMode(false));
    const auto ok = co_await std::move(switching);
    if (!ok)
        co_return false;
    co_return *ok;
}

QCoro::Task<std::optional<QString>> ShellBridge::backupNow()
{
    const Owner owner = life();
    auto running = changeThenRefresh(m_state.client().runBackup());
    const auto result = co_await std::move(running);
    if (!result)
        co_return std::nullopt;
    if (result->ok) {
        // The refresh has been waited for since the backup answered, and the bridge may have ended
        // in that time, so say() needs this check.
        if (owner.alive())
            say(QStringLiteral("Backed up."));
        co_return std::nullopt;
    }
    // The server's own message wins; the fixed sentence stands in when that message is empty.
    co_return result->message.isEmpty() ? QStringLiteral("The backup didn\u2019t finish.") : result->message;
}

QCoro::Task<std::optional<QString>> ShellBridge::restartRuntime()
{
    const Owner owner = life();
    auto running = changeThenRefresh(m_state.client().restartRuntime());
    const auto ok = co_await std::move(running);
    // Empty is not a failed restart, so it must be told apart from false before the value is read.
    if (!ok)
        co_return std::nullopt;
    if (!*ok)
        co_return QStringLiteral("It didn\u2019t start. Try Restart Oru Server in Troubleshooting.");
    if (owner.alive())
        say(QStringLiteral("Oru\u2019s brain is running again."));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ShellBridge::turnSafetyCheckOn()
{
    const Owner owner = life();
    // Waits for the change alone, without changeThenRefresh, since a server restart follows on
    // success.
    auto asking = awaitFor(owner, m_state.client().turnSafetyCheckOn());
    const auto ok = co_await std::move(asking);
    if (!ok)
        co_return std::nullopt;
    if (!*ok)
        co_return QStringLiteral(
            "Oru couldn\u2019t turn it back on. Try Restart Oru Server in Troubleshooting.");
    // The next start of the server gets the cleaned environment; the admin signs in again after it.
    m_state.useOwnHelpers = true;
    // Runs at once up to its first wait, so the flag above has to be set before this line. Being
    // detached, it lets the caller have its answer while the server is still restarting.
    detachFor(owner, restartServer(), "shell");
    co_return std::nullopt;
}

QCoro::Task<> ShellBridge::restartServer()
{
    const Owner owner = life();
    auto restarting = awaitFor(owner, m_state.restartServer());
    co_await std::move(restarting);
}

QCoro::Task<std::optional<QString>> ShellBridge::keepAwake()
{
    auto fixing = changeThenRefresh(keepAwakeFix());
    const auto result = co_await std::move(fixing);
    // Only the outer layer is judged here; what keepAwakeFix answered is passed on as it is.
    if (!result)
        co_return std::nullopt;
    co_return *result;
}

// The result is a route, not a message: it names the page to visit before an update can start.
// Failures are told through say() and still return nothing.
QCoro::Task<std::optional<QString>> ShellBridge::updateNow()
{
    const Owner owner = life();
    // Leaves before the updating flag is set, so the button doesn't change when the person is sent
    // to the settings.
    if ((m_remote && m_remote->offlineMode) || isTrue(member(m_updateStatus, "terms_gate")))
        co_return QStringLiteral("Settings/Updates");
    // Connected once and kept. A second connection would run updateStage twice for each report,
    // and the message would come twice.
    if (updater && !m_stageWatch)
        m_stageWatch = connect(updater, &OruUpdater::stageReported, this, &ShellBridge::updateStage);
    // Set before the update is asked for, because updateStage drops any report that comes while
    // this flag is off.
    setUpdating(true);
    std::exception_ptr failure;
    try {
        auto applying = awaitFor(owner, applyUpdate());
        // A false wait means the bridge has gone, so this leaves without touching a member.
        if (!co_await std::move(applying))
            co_return std::nullopt;
    } catch (...) {
        failure = caughtFailure();
    }
    if (failure) {
        // Never left on "Updating…": the button comes back at once.
        bridgeLog(QStringLiteral("update failed: ") + exceptionText(failure));
        // A timer left from an earlier run would otherwise still fire, perhaps in the middle of
        // the next try.
        if (m_updateTimer)
            m_updateTimer->stop();
        setUpdating(false);
        say(kUpdateNotStartedText);
        co_return std::nullopt;
    }
    // Made on first use and kept, so its timeout is connected just once; the bridge is its parent
    // and deletes it.
    if (!m_updateTimer) {
        m_updateTimer = new Timer(m_state.clock(), this);
        m_updateTimer->setSingleShot(true);
        connect(m_updateTimer, &Timer::timeout, this, [this] { setUpdating(false); });
    }
    m_updateTimer->stop();
    // Having applied without an error doesn't end the update here. A final stage report clears the
    // flag through updateStage; if none comes, this timer does, counted afresh from the latest
    // try.
    m_updateTimer->start(m_state.timings().updatingFlagClear);
    co_return std::nullopt;
}

void ShellBridge::updateStage(const QString& stage)
{
    // Only "none" and "error" end an update; other stages pass without effect, and so does any
    // report while no update is running. "error" gives the failure text. "none" gives the
    // not-installed text if the status still shows an available update, otherwise the up-to-date
    // text.
    const bool nothing = stage == QLatin1String("none");
    if (!m_updating || !(nothing || stage == QLatin1String("error")))
        return;
    if (m_updateTimer)
        m_updateTimer->stop();
    setUpdating(false);
    if (!nothing)
        say(kUpdateFailedText);
    else
        say(isTrue(member(m_updateStatus, "available")) ? kUpdateNotInstalledText : kUpToDateText);
}

// Tries three things in order, the Mac app, the web page and then a message, and stops at the
// first that works.
QCoro::Task<> ShellBridge::openOru(bool fromMenu)
{
    const Owner owner = life();
    MethodChannel* desktop = m_state.desktopChannel();
    if (desktop) {
        auto asking = desktop->invoke(QStringLiteral("openOruForMac"));
        const MethodResult result = co_await std::move(asking);
        // This wait isn't bound to the owner through awaitFor, so the check is made by hand before
        // any member is used.
        if (!owner.alive())
            co_return;
        // A call that succeeds without answering true goes on to the web page too, but isn't
        // logged as a failure.
        if (result.isSuccess() && isTrue(result.value))
            co_return;
        if (!result.isSuccess())
            bridgeLog(QStringLiteral("Oru for Mac unavailable: ") + describeResult(result));
    } else {
        bridgeLog(QStringLiteral("Oru for Mac unavailable: no desktop channel"));
    }
    const QUrl page(settings::kGettingStartedUrl);
    // With no openUrl hook set, the page counts as not opened.
    if (openUrl && openUrl(page))
        co_return;
    // Nothing opened (no browser): the person is told, in the main window when the menu asked.
    if (fromMenu)
        sendWindow(QStringLiteral("showMain"));
    say(couldNotOpenText(page));
}

QCoro::Task<std::optional<QString>> ShellBridge::removeModel(OruModelTier tier, OruModelVersion version)
{
    auto removing = changeThenRefresh(m_state.client().removeModel(tier.tier, version.version));
    // Nothing is returned both for a removal that worked and for a bridge that ended; a refusal
    // gives the server's detail, or the fixed sentence if it sent none.
    const auto result = co_await std::move(removing);
    if (!result)
        co_return std::nullopt;
    if (result->ok)
        co_return std::nullopt;
    co_return result->detail.value_or(QStringLiteral("Couldn\u2019t remove that just now."));
}

QCoro::Task<std::optional<QString>> ShellBridge::useModel(OruModelTier tier, OruModelVersion version)
{
    auto switching = changeThenRefresh(m_state.client().setModelTier(tier.tier, version.version));
    // Read as in removeModel: a returned text always means that the server refused the switch.
    const auto result = co_await std::move(switching);
    if (!result)
        co_return std::nullopt;
    if (result->ok)
        co_return std::nullopt;
    co_return result->detail.value_or(QStringLiteral("Couldn\u2019t switch model just now."));
}

QCoro::Task<std::optional<QString>> ShellBridge::download(OruModelTier tier, bool setActive,
                                                          bool switchWhenDone,
                                                          std::optional<OruModelVersion> version)
{
    const Owner owner = life();
    // m_pull stands for a download already being watched, m_pullStarting for one whose request is
    // still unanswered; checking both keeps a second click from sending a second request.
    if (m_pull || m_pullStarting)
        co_return QStringLiteral("Another download is still running.");
    const std::optional<qint64> number = version ? std::optional<qint64>(version->version) : std::nullopt;
    // While the server is asked, a refresh that sees the pull leaves its watch to us: ours knows the name
    // and the version to switch to.
    m_pullStarting = true;
    std::optional<Value> answer;
    try {
        auto asking = awaitFor(owner, m_state.client().pullModel(setActive, tier.tier, number));
        answer = co_await std::move(asking);
    } catch (const WaitCancelled&) {
        // The bridge has ended, so m_pullStarting must not be written here; the handler below may,
        // and has to, or every later download would be turned away.
        throw;
    } catch (...) {
        m_pullStarting = false; // the bridge is still here: only its end comes as a cancel
        throw;
    }
    // Returns before the flag is reset, because an empty answer also means the bridge is gone.
    if (!answer)
        co_return std::nullopt;
    m_pullStarting = false;
    // A started download answers with a non-empty object; null, {} or any other kind of value
    // counts as not started.
    if (!answer->is_object() || answer->empty())
        co_return QStringLiteral("Couldn\u2019t start the download just now.");
    // One watch per download, whoever started it first.
    if (m_pull)
        co_return std::nullopt;
    const QString name = version ? version->displayName : tier.displayName;
    // The watch gets a version only if it should switch at the end: version 3 with switchWhenDone
    // gives 3, without it nothing. If no version was named there is none to switch to either way.
    detachFor(owner, watchPull(tier.tier, name, switchWhenDone ? number : std::nullopt), "shell");
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ShellBridge::downloadActiveModel()
{
    // Without model information or an active tier there is nothing to download, and the caller
    // sees the same empty result as for a started one.
    if (!m_modelInfo)
        co_return std::nullopt;
    const std::optional<OruModelTier> tier = m_modelInfo->activeTierInfo();
    if (!tier)
        co_return std::nullopt;
    // switchWhenDone is false, so the watch is given no version to switch to; the active choice is
    // left to setActive in the request.
    auto downloading = download(*tier, true, false, m_modelInfo->activeVersionInfo());
    co_return co_await std::move(downloading);
}

QCoro::Task<bool> ShellBridge::setSmarterDreams(bool on)
{
    auto switching =
        changeThenRefresh(m_state.client().setDreamMode(on ? QStringLiteral("auto") : QStringLiteral("off")));
    const auto answer = co_await std::move(switching);
    if (!answer)
        co_return false;
    // The server answers with an object rather than a bool, and an empty one counts as a failure.
    co_return answer->is_object() && !answer->empty();
}

QCoro::Task<bool> ShellBridge::setKeepReady(bool on)
{
    auto switching = changeThenRefresh(m_state.client().setKeepWarm(on));
    const auto ok = co_await std::move(switching);
    if (!ok)
        co_return false;
    co_return *ok;
}

QCoro::Task<> ShellBridge::setAppearance(QString mode)
{
    const Owner owner = life();
    auto asking = awaitFor(owner, m_hub.window(QStringLiteral("appearance"), Value{{"mode", toStd(mode)}}));
    const auto result = co_await std::move(asking);
    if (!result)
        co_return;
    // Throws before the stored mode is changed, so a failed call leaves the old appearance in
    // place.
    if (!result->isSuccess())
        throw std::runtime_error("appearance not set: " + toStd(describeResult(*result)));
    // The mode the window reports wins over the one asked for: asking "dark" and getting "light"
    // stores "light", while an answer that isn't text stores "dark".
    m_appearance = textIfString(result->value).value_or(mode);
    publish();
    notify();
}

QCoro::Task<> ShellBridge::setShowInDock(bool on)
{
    const Owner owner = life();
    auto asking = awaitFor(owner, m_hub.window(QStringLiteral("dock"), Value{{"on", on}}));
    const auto result = co_await std::move(asking);
    if (!result)
        co_return;
    if (!result->isSuccess())
        throw std::runtime_error("Dock setting not set: " + toStd(describeResult(*result)));
    // As with the appearance, a boolean answer overrides the request, and anything else is taken
    // as agreement.
    m_showInDock = result->value.is_boolean() ? result->value.get<bool>() : on;
    notify();
}

QCoro::Task<> ShellBridge::setNotify(bool on)
{
    const Owner owner = life();
    auto switching = awaitFor(owner, notices().setEnabled(on));
    // An empty wait means the bridge has gone, so notify() must not be reached.
    if (!co_await std::move(switching))
        co_return;
    notify();
}

QCoro::Task<> ShellBridge::setStartAtLogin(bool on)
{
    const Owner owner = life();
    // Stored before either call has answered, so the new choice is already in place while they
    // run.
    m_startAtLogin = on;
    // Detached without an owner, unlike the other calls, so it isn't tied to the bridge's life.
    detach(m_state.client().setStartAtLogin(on), "shell");
    auto asking =
        awaitFor(owner, loginItemCall(on ? QStringLiteral("register") : QStringLiteral("unregister")));
    // Only whether the wait finished matters here; the status itself isn't read.
    const auto status = co_await std::move(asking);
    if (!status)
        co_return;
    notify();
}

QCoro::Task<> ShellBridge::openLoginItemsSettings()
{
    const Owner owner = life();
    auto asking = awaitFor(owner, loginItemCall(QStringLiteral("openSettings")));
    const auto status = co_await std::move(asking);
    if (!status)
        co_return;
    notify();
}

QCoro::Task<std::optional<QString>> ShellBridge::saveReport()
{
    const Owner owner = life();
    auto collecting = awaitFor(
        owner, collectDiagnosticsReport(m_state.client(), m_version, m_build, m_state.clock().localNow()));
    const auto text = co_await std::move(collecting);
    // The text is tested first on purpose: without it the bridge may be gone, and writeReport must
    // not be read then.
    if (!text || !writeReport)
        co_return std::nullopt;
    co_return writeReport(*text);
}

} // namespace oru
