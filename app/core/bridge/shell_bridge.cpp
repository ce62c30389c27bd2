// The bridge's start-up, its reaction to the desktop state and the view model every window reads.
#include "shell_bridge.h"

#include "app/core/activity_relay.h"
#include "app/core/bridge/desktop_settings.h"
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/models.h"
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/server_actions.h"
#include "app/core/bridge/updates.h"
#include "app/core/desktop_state.h"
#include "app/core/hub_client.h"
#include "app/core/legal_docs.h"
#include "app/core/opener.h"
#include "app/core/oru_updater.h"
#include "app/core/update_wording.h"
#include "engine/detach.h"
#include "engine/engine_context.h"
#include "shell_bridge_support.h"

#include <QDebug>
#include <stdexcept>

namespace oru {

namespace {

// Builds the bridge from its parts, binds it to the desktop state and the hub, and shapes their
// current values into the view model the windows read. install() makes the bridge and hands it the
// engine's services; start() then sets the callbacks and runs onStateChanged() once by hand. After
// that, each change signal goes through onStateChanged(), which compares the state with the
// remembered phase and unlocked flag, drops what belonged to a closed session, publishes, and
// starts server reads in the background. viewModel() asks the server for nothing; it reads what
// the state and the parts already hold.
Value todayEntry(const Value& entry)
{
    const Value& type = member(entry, "request_type");
    const Value& who = member(entry, "device_name");
    return Value{{"type", type.is_null() ? Value("other") : type},
                 {"who", who.is_null() ? Value("") : who},
                 {"at", member(entry, "timestamp")}};
}

} // namespace

void bridgeLog(const QString& line)
{
    // noquote() keeps Qt from printing the QString in quotation marks with escapes.
    qInfo().noquote() << QStringLiteral("shell: ") + line;
}

// Members are built in the header's declaration order, so m_life and m_links must stay declared
// above the parts: each part takes m_links, which itself takes m_life.
ShellBridge::ShellBridge(DesktopState& state, HubClient& hub, QObject* parent)
    : QObject(parent), m_state(state), m_hub(hub), m_links(*this, hub, m_life),
      m_legalDocs(std::make_shared<LegalDocsStore>()), m_routes(new BridgeRoutes(m_links)),
      m_updates(new BridgeUpdates(m_links)), m_family(new BridgeFamily(m_links)),
      m_models(new BridgeModels(m_links)), m_settings(new BridgeSettings(m_links)),
      m_actions(new BridgeActions(m_links)), m_refresh(new BridgeRefresh(m_links))
{
    // Either going first leaves the bridge with nothing to work on: continuations stop there.
    connect(&state, &QObject::destroyed, this, [this] { m_life.end(); });
    connect(&hub, &QObject::destroyed, this, [this] { m_life.end(); });
}

ShellBridge::~ShellBridge()
{
    // Ended here, before any member is destroyed, so work waiting on this lifetime does not resume
    // into a half-destroyed bridge.
    m_life.end();
    // The relay is not owned and may outlive the bridge, so it must not keep a callback made for
    // it. It is null when none was set.
    if (m_relay)
        m_relay->setCallback({});
}

ShellBridge& ShellBridge::install(EngineContext& engine, DesktopState& state, HubClient& hub)
{
    auto bridge = std::make_shared<ShellBridge>(state, hub);
    // Has to come before start(): wireCallbacks() looks at m_relay once, and a relay set later
    // would get no callback.
    bridge->setActivityRelay(&ActivityRelay::of(engine));
    if (Opener* opener = engine.service<Opener>())
        bridge->actions().useOpener(*opener);
    bridge->updates().useUpdater(OruUpdater::of(engine));
    // The engine and the bridge share ownership of the same store, so both see one set of
    // documents.
    engine.setService<LegalDocsStore>(bridge->m_legalDocs);
    // The local shared pointer ends with this function; the reference returned below stays valid
    // because the engine keeps its own.
    engine.setService<ShellBridge>(bridge);
    return *bridge;
}

ShellBridge* ShellBridge::of(EngineContext& engine)
{
    return engine.service<ShellBridge>();
}

// --- start-up
// ------------------------------------------------------------------------------------------------

void ShellBridge::start()
{
    // A second call would connect the change signal again and run onStateChanged() twice for each
    // change.
    if (m_started)
        return;
    m_started = true;

    // Callbacks and the change signal are in place before the parts start, so a change during
    // their start is already heard.
    wireCallbacks();
    connect(&m_state, &DesktopState::changed, this, &ShellBridge::onStateChanged);

    m_refresh->start();
    m_settings->start();

    // The lambda captures nothing and takes the bridge as a parameter, because parameters are kept
    // in the coroutine's frame while captures would die with the temporary lambda at its first
    // wait.
    detachFor(
        m_links.life(),
        [](ShellBridge* bridge) -> QCoro::Task<> {
            std::optional<AppVersion> version;
            try {
                auto asking = awaitFor(bridge->m_links.life(), bridge->m_state.helpers().appVersion());
                version = co_await std::move(asking);
            } catch (...) {
                (void)caughtFailure();
                co_return; // the version stays empty
            }
            // Empty when the bridge's life ended during the wait, so the bridge pointer must not
            // be touched before this check.
            if (!version)
                co_return;
            bridge->m_version = version->version;
            bridge->m_build = version->build;
            bridge->m_links.publish();
        }(this),
        "shell");

    // Applies the state as it already is, without waiting for a signal. m_windowPhase is still
    // empty here, so this first call sends the window its phase whatever it is.
    onStateChanged();
}

// What the state, the hub and the activity relay call back into; each call finds the bridge gone safely.
void ShellBridge::wireCallbacks()
{
    // The state and the hub keep copies of these callbacks, and the QPointer in each turns null
    // once the bridge is destroyed.
    QPointer<ShellBridge> self(this);
    m_state.hooks = ShellHooks{[self]() -> QCoro::Task<> {
        if (self)
            self->m_links.sendWindow(QStringLiteral("showMain"));
        co_return;
    }};

    m_hub.onIntent = [self](const QString& from, const QString& name, const Value& args) {
        if (self)
            self->handleIntent(from, name, args);
    };
    // The arguments are taken by value so that they outlast a wait. The capture lives in the
    // lambda object and not in the coroutine's frame, so self is read only before the co_await.
    m_hub.onRequest = [self](QString from, QString name, Value args) -> QCoro::Task<Value> {
        if (!self)
            throw std::runtime_error("the main window is closing");
        auto answering =
            awaitFor(self.data(), self->handleRequest(std::move(from), std::move(name), std::move(args)));
        std::optional<Value> answer = co_await std::move(answering);
        // The bridge went while the answer was being made; the caller needs a Value or an
        // exception, so this throws.
        if (!answer)
            throw std::runtime_error("the main window is closing");
        co_return std::move(*answer);
    };
    m_hub.onMainClosed = [self] {
        if (self)
            self->m_state.lockNow();
    };
    m_hub.onOpenSettings = [self] {
        if (self)
            self->routes().setRoute(QStringLiteral("Settings"));
    };

    if (m_relay)
        m_relay->setCallback([self] {
            if (self)
                self->m_state.noteActivity();
        });
}

// --- changes of the desktop state
// ----------------------------------------------------------------------------

void ShellBridge::clearCaches()
{
    m_refresh->clear();
    m_models->clear();
    m_family->clear();
    m_updates->clear();
}

void ShellBridge::onStateChanged()
{
    const QString phase = windowPhaseFor(m_state);
    // Several desktop phases share one window phase, so a move from probing to starting sends
    // nothing: both are "signin".
    if (phase != m_windowPhase) {
        m_windowPhase = phase;
        m_links.sendWindow(QStringLiteral("phase"), Value{{"phase", toStd(phase)}});
    }

    const bool nowUnlocked = unlocked();
    // Runs only on the way out of an unlocked session, so the next one starts on the Status page
    // without the previous one's pop-outs or cached data.
    if (m_wasUnlocked && !nowUnlocked) {
        m_links.sendWindow(QStringLiteral("closePopouts"));
        clearCaches();
        m_routes->setRoute(QStringLiteral("Status"));
    }

    m_settings->followPhase();

    bool becameUnlocked = false;
    if (nowUnlocked != m_wasUnlocked) {
        // Counts both directions: from a locked start, unlock, lock and unlock again gives 3. Code
        // that compares sessionEpoch() before and after a wait can tell that the session changed.
        ++m_sessionEpoch;
        becameUnlocked = nowUnlocked;
    }
    // Stored before publishing, so that a nested call set off by a listener does not count the
    // same transition twice.
    m_wasUnlocked = nowUnlocked;

    // The glance serves the signed-out and locked views only; dropping it here makes the next lock
    // read a new one.
    if (!canGlance())
        m_refresh->clearGlance();

    // Published after the clearing above and before the reads below, so windows follow the new
    // state without waiting for the server.
    m_links.publish();
    m_links.notify();

    if (becameUnlocked)
        detachFor(m_links.life(), m_refresh->refreshExtras(), "shell");
    // While no glance is held, each further state change asks again.
    if (canGlance() && !m_refresh->glance())
        detachFor(m_links.life(), m_refresh->refreshGlance(), "shell");
}

// --- small operations
// ----------------------------------------------------------------------------------------

void ShellBridge::say(const QString& text)
{
    // Through "nothing" first, so listeners that compare texts see the same text again.
    m_notice.reset();
    m_notice = text;
    emit said(text);
    emit changed();
}

// --- the view model
// ------------------------------------------------------------------------------------------

QString ShellBridge::windowPhaseFor(const DesktopState& state)
{
    if (state.phase() == DeskPhase::ready && !state.locked())
        return QStringLiteral("panel");
    if (state.phase() == DeskPhase::needsSetup)
        return QStringLiteral("setup");
    // Everything else lands here, a locked ready state as well as probing, serverDown and retired.
    return QStringLiteral("signin");
}

bool ShellBridge::unlocked() const
{
    return m_state.phase() == DeskPhase::ready && !m_state.locked();
}

bool ShellBridge::canGlance() const
{
    // Never true together with unlocked(), but both can be false, as in needsSetup or serverDown.
    return m_state.phase() == DeskPhase::needsLogin ||
           (m_state.phase() == DeskPhase::ready && m_state.locked());
}

QString ShellBridge::awayWord(const Value& remote)
{
    // The order of these checks decides the word: offline mode wins over whatever the other flags
    // say.
    if (isTrue(member(remote, "offline_mode")))
        return QStringLiteral("Off (offline mode)");
    if (!isTrue(member(remote, "remote_access")))
        return QStringLiteral("Off");
    // Readiness counts only once a relay is configured. With remote_access true and remote_ready
    // false, the word is "On" without a relay and "Not working" with one.
    if (!isTrue(member(remote, "relay_configured")))
        return QStringLiteral("On");
    if (!isTrue(member(remote, "remote_ready")))
        return QStringLiteral("Not working");
    return QStringLiteral("On");
}

Value ShellBridge::statusLine() const
{
    // This title stands for needsLogin and ready, locked or not; the other phases replace it.
    QString title = QStringLiteral("Oru is running");
    QString line;
    switch (m_state.phase()) {
    case DeskPhase::probing:
        title = QStringLiteral("Oru Server");
        line = QStringLiteral("Connecting to your Oru server\u2026");
        break;
    case DeskPhase::starting:
        title = QStringLiteral("Oru Server");
        line = QStringLiteral("Starting your Oru server\u2026");
        break;
    case DeskPhase::serverDown:
        title = QStringLiteral("Oru isn\u2019t running");
        line = QStringLiteral("Open Oru Server to see what\u2019s wrong.");
        break;
    case DeskPhase::needsSetup:
        title = QStringLiteral("Finish setting up Oru");
        line = QStringLiteral("Open Oru Server to continue.");
        break;
    case DeskPhase::needsLogin:
        line = QStringLiteral("Sign in to see details and change settings.");
        break;
    case DeskPhase::ready:
        if (m_state.locked()) {
            line = QStringLiteral("Unlock to see details and change settings.");
        } else {
            // Read only when unlocked. A missing or empty name falls back to the general sentence.
            const QString model =
                textIfString(member(m_state.adminStatus(), "model_display_name")).value_or(QString());
            line = model.isEmpty() ? QStringLiteral("Your family\u2019s Oru is on this Mac.")
                                   : model + QStringLiteral(" is active.");
        }
        break;
    case DeskPhase::retired:
        title = QStringLiteral("This Mac is retired");
        line = QStringLiteral("Your family\u2019s Oru moved to another Mac.");
        break;
    }
    return Value{{"title", toStd(title)}, {"line", toStd(line)}};
}

Value ShellBridge::viewModel() const
{
    Value model = Value::object();
    model["phase"] = toStd(phaseName(m_state.phase()));
    model["locked"] = m_state.locked();
    model["signedIn"] = unlocked();
    model["version"] = toStd(m_version);
    model["status"] = statusLine();
    model["appearance"] = toStd(m_settings->appearance());

    // The unlocked model and the glance model are separate branches; the fields above are common
    // to both.
    if (unlocked()) {
        const Value user = m_state.user().value_or(Value::object());
        const QString name = textIfString(member(user, "name")).value_or(QString()).trimmed();
        // Only the first word is sent: "Ana Maria" becomes "Ana", and a missing name becomes an
        // empty text.
        model["user"] = toStd(name.split(QLatin1Char(' ')).value(0));
        // Stays null unless the login user with the same id has an avatar.
        Value avatar = nullptr;
        if (const auto id = textIfString(member(user, "id"))) {
            for (const LoginUser& login : m_state.loginUsers()) {
                if (login.id == *id) {
                    if (login.loginAvatar)
                        avatar = toStd(*login.loginAvatar);
                    break;
                }
            }
        }
        model["avatar"] = avatar;
        // The keys for health, pull and away are left out when nothing is held, so readers must
        // cope with their absence.
        if (const auto& health = m_refresh->health())
            model["health"] = health->toJson();
        if (const auto& pull = m_models->pull())
            model["pull"] =
                Value{{"name", toStd(pull->name)}, {"pct", pull->pct}, {"tier", toStd(pull->tier)}};
        model["updating"] = m_updates->updating();
        if (const auto& remote = m_refresh->remote())
            model["away"] = remote->remoteAccess;
        const Value& update = m_updates->updateStatus();
        // An update behind terms_gate is not announced as available, though its version is still
        // sent below.
        model["updateAvailable"] =
            isTrue(member(update, "available")) && !isTrue(member(update, "terms_gate"));
        model["updateVersion"] = toStd(updateName(update).value_or(QString()));
        Value today = Value::array();
        for (const Value& entry : m_refresh->recentLog())
            today.push_back(todayEntry(entry));
        model["today"] = std::move(today);
        return model;
    }

    // With no glance to show, as while probing, the model ends with the common fields.
    if (!m_refresh->glance() || !canGlance())
        return model;
    const Value& glance = *m_refresh->glance();
    model["glance"] = true;
    if (const auto& health = m_refresh->glanceHealth())
        model["health"] = health->toJson();
    Value stats = Value::array();
    for (const StatTile& tile :
         statTiles(HubClient::map(member(glance, "metrics")), HubClient::map(member(glance, "hardware"))))
        stats.push_back(tile.toJson());
    model["stats"] = std::move(stats);
    const Value remote = HubClient::map(member(glance, "remote"));
    // An empty map says nothing about remote access, so the key is left out instead of being given
    // a word. The unlocked model sends the raw "away" value instead.
    if (!remote.empty())
        model["awayWord"] = toStd(awayWord(remote));
    const Value update = HubClient::map(member(glance, "update"));
    model["updateAvailable"] = isTrue(member(update, "available"));
    model["updateVersion"] = toStd(updateName(update).value_or(QString()));
    Value today = Value::array();
    // Anything but a list leaves "today" as an empty array, so the key is present in both
    // branches.
    if (const Value* entries = asList(member(glance, "today"))) {
        for (const Value& entry : *entries)
            today.push_back(todayEntry(HubClient::map(entry)));
    }
    model["today"] = std::move(today);
    return model;
}

} // namespace oru
