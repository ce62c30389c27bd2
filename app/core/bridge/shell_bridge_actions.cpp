// What the bridge does for others: the other windows' intents and requests.
#include "app/client/oru_client.h"
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/server_actions.h"
#include "app/core/bridge/updates.h"
#include "app/core/desktop_state.h"
#include "app/core/hub_client.h"
#include "engine/detach.h"
#include "shell_bridge.h"
#include "shell_bridge_support.h"

#include <stdexcept>

namespace oru {

namespace {

// Answers what other windows ask of the bridge, in two ways. handleIntent() acts at once or starts
// detached work, and gives the sender no result. handleRequest() is a coroutine that replies with
// a map holding "ok", and serves only pop-outs while the bridge is unlocked. Waits are tied to the
// bridge's lifetime: an empty result from awaitFor means it ended, so a request throws, while
// updateNowFromIntent() just returns.
const QString kNotAllowed = QStringLiteral("not allowed from another window");

Value refused()
{
    // A refusal is an ordinary answer with "ok" false, not an exception, so the asking window can
    // read the reason.
    return Value{{"ok", false}, {"error", toStd(kNotAllowed)}};
}

// A count the activity view sends: missing means the default; anything but a number is refused.
qint64 countArg(const Value& args, const char* key, qint64 fallback)
{
    const Value& value = member(args, key);
    if (value.is_null())
        return fallback;
    const std::optional<qint64> number = wholeNumber(value);
    if (!number)
        throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    return *number;
}

// An empty text counts as no filter: {"type": ""} leaves the query's type unset, just as leaving
// the key out does. Unlike countArg(), this never throws for its content.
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
    // Intents are not told apart by sender; the ones that need an open session check unlocked()
    // themselves, and an unknown name does nothing.
    Q_UNUSED(from);
    if (name == QLatin1String("activity")) {
        m_state.noteActivity();
    } else if (name == QLatin1String("lock")) {
        m_state.lockNow();
    } else if (name == QLatin1String("refresh")) {
        detachFor(m_links.life(), m_refresh->refreshExtras(), "shell");
    } else if (name == QLatin1String("setAway")) {
        // Dropped without a reply when locked.
        if (unlocked())
            detachFor(m_links.life(), m_actions->setAway(isTrue(member(args, "on"))), "shell");
    } else if (name == QLatin1String("quit")) {
        detachFor(m_links.life(), m_state.requestQuit(), "shell");
    } else if (name == QLatin1String("updateNow")) {
        if (unlocked())
            detachFor(m_links.life(), updateNowFromIntent(), "shell");
    } else if (name == QLatin1String("openConnect")) {
        // When locked, only the route is skipped; the main window still comes up, showing whatever
        // it has for that state.
        if (unlocked())
            m_routes->open(QStringLiteral("Connect"), QStringLiteral("Status"),
                           isTrue(member(args, "byKey")));
        m_links.sendWindow(QStringLiteral("showMain"));
    } else if (name == QLatin1String("openSettings")) {
        m_routes->open(QStringLiteral("Settings"), QString(), isTrue(member(args, "byKey")));
        m_links.sendWindow(QStringLiteral("showMain"));
    } else if (name == QLatin1String("openOru")) {
        detachFor(m_links.life(), m_actions->openOru(true), "shell");
    }
}

QCoro::Task<> ShellBridge::updateNowFromIntent()
{
    const Owner owner = m_links.life();
    // Two levels of "nothing": the outer is empty when the bridge's life ended during the wait,
    // the inner when the update leaves no page to show. Only a route in both opens the main
    // window.
    std::optional<std::optional<QString>> route;
    try {
        auto updating = awaitFor(owner, m_updates->updateNow());
        route = co_await std::move(updating);
    } catch (const std::exception& e) {
        // An intent has no reply to carry the error, so the log is where it goes.
        bridgeLog(QStringLiteral("update from the menu failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!route || !*route)
        co_return;
    m_routes->setRoute(**route);
    m_links.sendWindow(QStringLiteral("showMain"));
}

// --- requests
// ------------------------------------------------------------------------------------------------

QCoro::Task<Value> ShellBridge::handleRequest(QString from, QString name, Value args)
{
    const Owner owner = m_links.life();
    // Checked before activity is noted, so a refused request does not count as the user being
    // active.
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
        auto saving = awaitFor(owner, m_actions->saveReport());
        const auto path = co_await std::move(saving);
        // The outer level is the bridge's life and the inner one the report: a report that could
        // not be written still gets an answer, with "ok" false and a null path.
        if (!path)
            throw std::runtime_error("the main window is closing");
        co_return Value{{"ok", path->has_value()}, {"path", *path ? textValue(**path) : Value(nullptr)}};
    }
    if (name == QLatin1String("emailSupport")) {
        // The seam is a std::function that may be unset, and calling an empty one throws.
        if (!m_actions->openSupportMail)
            co_return Value{{"ok", false}};
        // awaitOrDrop gives the plain bool, so there is no empty result to test here as there is
        // after awaitFor.
        auto opening = awaitOrDrop(owner, m_actions->openSupportMail());
        const bool opened = co_await std::move(opening);
        co_return Value{{"ok", opened}};
    }
    if (name == QLatin1String("restartServer")) {
        // Detached, so "ok" means only that the restart was asked for; its outcome is not part of
        // this reply.
        detachFor(owner, m_actions->restartServer(), "shell");
        co_return Value{{"ok", true}};
    }
    // An unknown name gets the same answer as a locked bridge or a sender that is no pop-out.
    co_return refused();
}

QCoro::Task<Value> ShellBridge::troubleshootingReply()
{
    const Owner owner = m_links.life();
    OruClient& client = m_state.client();
    // QCoro tasks start when called, so all three reads are under way before the first wait;
    // waiting on them in turn takes about as long as the slowest, not the sum.
    auto healthRead = client.adminHealth();
    auto metricsRead = client.adminMetrics();
    auto hardwareRead = client.adminHardware();
    auto healthWait = awaitFor(owner, std::move(healthRead));
    auto health = co_await std::move(healthWait);
    auto metricsWait = awaitFor(owner, std::move(metricsRead));
    auto metrics = co_await std::move(metricsWait);
    auto hardwareWait = awaitFor(owner, std::move(hardwareRead));
    auto hardware = co_await std::move(hardwareWait);
    // Must come before m_version is read below, since an empty result means the bridge may be
    // gone.
    if (!health || !metrics || !hardware)
        throw std::runtime_error("the main window is closing");
    co_return Value{{"ok", true},
                    {"health", HubClient::map(*health)},
                    {"metrics", HubClient::map(*metrics)},
                    {"hardware", HubClient::map(*hardware)},
                    {"version", toStd(m_version)}};
}

QCoro::Task<Value> ShellBridge::activityReply(Value args)
{
    const Owner owner = m_links.life();
    ActivityQuery query;
    // Arguments are read before the server is asked, so a bad count throws without a request. With
    // only {"offset": 120} sent, the query has limit 60 and offset 120.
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
    // Starting from explicit arrays makes an empty batch reply with empty lists instead of null.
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

} // namespace oru
