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
#include "app/core/command_runner.h"
#include "app/core/desktop_opener.h"
#include "app/core/desktop_state.h"
#include "app/core/diagnostics_report.h"
#include "app/core/hub_client.h"
#include "app/core/legal_docs.h"
#include "app/core/mac_notices.h"
#include "app/core/opener.h"
#include "app/core/oru_updater.h"
#include "app/core/power_fix.h"
#include "app/core/update_wording.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/engine_context.h"
#include "engine/timings.h"
#include "shell_bridge_support.h"

#include <QDebug>
#include <stdexcept>

namespace oru {

namespace {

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
    qInfo().noquote() << QStringLiteral("shell: ") + line;
}

ShellBridge::ShellBridge(DesktopState& state, HubClient& hub, QObject* parent)
    : QObject(parent), m_state(state), m_hub(hub), m_legalDocs(std::make_shared<LegalDocsStore>()),
      m_routes(new BridgeRoutes(*this)), m_updates(new BridgeUpdates(*this)),
      m_family(new BridgeFamily(*this)), m_models(new BridgeModels(*this)),
      m_settings(new BridgeSettings(*this)), m_actions(new BridgeActions(*this)),
      m_refresh(new BridgeRefresh(*this))
{
    // Either going first leaves the bridge with nothing to work on: continuations stop there.
    connect(&state, &QObject::destroyed, this, [this] { m_life.end(); });
    connect(&hub, &QObject::destroyed, this, [this] { m_life.end(); });

    auto opener = std::make_shared<DesktopOpener>(state.clock(), state.timings());
    m_actions->openUrl = [opener](QUrl url) { return opener->openUrl(std::move(url)); };
    m_actions->writeReport = [this, opener](const QString& text) {
        return writeReportToDownloads(text, m_state.localServer().home(), m_state.clock().localNow(),
                                      opener.get());
    };
    m_actions->openSupportMail = [opener] { return openSupportEmail(*opener); };
    m_updates->applyUpdate = []() -> QCoro::Task<> {
        throw std::runtime_error("no updater on this engine");
        co_return;
    };
    m_actions->keepAwakeFix = [this] {
        return PowerFix::keepAwakeOnPower(*m_actions->m_commands, m_state.timings());
    };
}

ShellBridge::~ShellBridge()
{
    m_life.end();
    if (m_relay)
        m_relay->setCallback({});
}

ShellBridge& ShellBridge::install(EngineContext& engine, DesktopState& state, HubClient& hub)
{
    auto bridge = std::make_shared<ShellBridge>(state, hub);
    bridge->setActivityRelay(&ActivityRelay::of(engine));
    if (Opener* opener = engine.service<Opener>()) {
        bridge->actions().openUrl = [opener](QUrl url) { return opener->openUrl(std::move(url)); };
        ShellBridge* self = bridge.get();
        bridge->actions().writeReport = [self, opener](const QString& text) {
            return writeReportToDownloads(text, self->state().localServer().home(),
                                          self->state().clock().localNow(), opener);
        };
        bridge->actions().openSupportMail = [opener] { return openSupportEmail(*opener); };
    }
    OruUpdater* updater = &OruUpdater::of(engine);
    bridge->updates().applyUpdate = [updater] { return updater->applyNow(); };
    bridge->updates().updater = updater;
    engine.setService<LegalDocsStore>(bridge->m_legalDocs);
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
    if (m_started)
        return;
    m_started = true;

    wireCallbacks();
    connect(&m_state, &DesktopState::changed, this, &ShellBridge::onStateChanged);

    m_refresh->m_refreshTimer = new Timer(m_state.clock(), this);
    m_refresh->m_refreshTimer->setInterval(m_state.timings().dashboardRefresh);
    connect(m_refresh->m_refreshTimer, &Timer::timeout, this,
            [this] { detachFor(life(), m_refresh->refreshExtras(), "shell"); });
    m_refresh->m_refreshTimer->start();

    detachFor(
        life(),
        [](ShellBridge* bridge) -> QCoro::Task<> {
            auto loading = awaitFor(bridge->life(), bridge->m_settings->loadMacSettings());
            if (co_await std::move(loading))
                bridge->publish();
        }(this),
        "shell");

    detachFor(life(), m_settings->notices().load(), "shell");

    detachFor(
        life(),
        [](ShellBridge* bridge) -> QCoro::Task<> {
            std::optional<AppVersion> version;
            try {
                auto asking = awaitFor(bridge->life(), bridge->m_state.helpers().appVersion());
                version = co_await std::move(asking);
            } catch (...) {
                (void)caughtFailure();
                co_return; // the version stays empty
            }
            if (!version)
                co_return;
            bridge->m_version = version->version;
            bridge->m_build = version->build;
            bridge->publish();
        }(this),
        "shell");

    onStateChanged();
}

// What the state, the hub and the activity relay call back into; each call finds the bridge gone safely.
void ShellBridge::wireCallbacks()
{
    QPointer<ShellBridge> self(this);
    m_state.hooks = ShellHooks{[self]() -> QCoro::Task<> {
        if (self)
            self->sendWindow(QStringLiteral("showMain"));
        co_return;
    }};

    m_hub.onIntent = [self](const QString& from, const QString& name, const Value& args) {
        if (self)
            self->handleIntent(from, name, args);
    };
    m_hub.onRequest = [self](QString from, QString name, Value args) -> QCoro::Task<Value> {
        if (!self)
            throw std::runtime_error("the main window is closing");
        auto answering =
            awaitFor(self.data(), self->handleRequest(std::move(from), std::move(name), std::move(args)));
        std::optional<Value> answer = co_await std::move(answering);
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

void ShellBridge::sendWindow(const QString& cmd, Value args)
{
    detach(m_hub.window(cmd, std::move(args)), "shell");
}

void ShellBridge::clearCaches()
{
    m_refresh->m_remote.reset();
    m_models->m_modelInfo.reset();
    m_family->m_activeDevices.reset();
    m_refresh->m_privacy.reset();
    m_refresh->m_health.reset();
    m_updates->m_updateStatus = Value::object();
    m_refresh->m_backupStatus = Value::object();
    m_refresh->m_recentLog.clear();
    m_family->m_families.clear();
    m_family->m_familyDevices.reset();
    m_family->m_connectedFamilies.reset();
}

void ShellBridge::onStateChanged()
{
    const QString phase = windowPhaseFor(m_state);
    if (phase != m_windowPhase) {
        m_windowPhase = phase;
        sendWindow(QStringLiteral("phase"), Value{{"phase", toStd(phase)}});
    }

    const bool nowUnlocked = unlocked();
    if (m_wasUnlocked && !nowUnlocked) {
        sendWindow(QStringLiteral("closePopouts"));
        clearCaches();
        m_routes->setRoute(QStringLiteral("Status"));
    }

    if (m_state.phase() == DeskPhase::needsSetup)
        m_settings->m_loginItemReconciled = false;
    if (!m_settings->m_loginItemReconciled &&
        (m_state.phase() == DeskPhase::needsLogin || m_state.phase() == DeskPhase::ready)) {
        m_settings->m_loginItemReconciled = true;
        detachFor(life(), m_settings->reconcileLoginItem(), "shell");
    }

    bool becameUnlocked = false;
    if (nowUnlocked != m_wasUnlocked) {
        ++m_sessionEpoch;
        becameUnlocked = nowUnlocked;
    }
    m_wasUnlocked = nowUnlocked;

    if (!canGlance()) {
        m_refresh->m_glance.reset();
        m_refresh->m_glanceHealth.reset();
    }

    publish();
    notify();

    if (becameUnlocked)
        detachFor(life(), m_refresh->refreshExtras(), "shell");
    if (canGlance() && !m_refresh->m_glance)
        detachFor(life(), m_refresh->refreshGlance(), "shell");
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

void ShellBridge::publish()
{
    Value model = viewModel();
    const char* shape = model.contains("glance")
                            ? "summary"
                            : (model.contains("signedIn") && isTrue(model["signedIn"]) ? "full" : "base");
    bridgeLog(QStringLiteral("view model published (%1, %2)")
                  .arg(phaseName(m_state.phase()), QLatin1String(shape)));
    detach(m_hub.publish(std::move(model)), "shell");
}

// --- the view model
// ------------------------------------------------------------------------------------------

QString ShellBridge::windowPhaseFor(const DesktopState& state)
{
    if (state.phase() == DeskPhase::ready && !state.locked())
        return QStringLiteral("panel");
    if (state.phase() == DeskPhase::needsSetup)
        return QStringLiteral("setup");
    return QStringLiteral("signin");
}

bool ShellBridge::unlocked() const
{
    return m_state.phase() == DeskPhase::ready && !m_state.locked();
}

bool ShellBridge::canGlance() const
{
    return m_state.phase() == DeskPhase::needsLogin ||
           (m_state.phase() == DeskPhase::ready && m_state.locked());
}

QString ShellBridge::awayWord(const Value& remote)
{
    if (isTrue(member(remote, "offline_mode")))
        return QStringLiteral("Off (offline mode)");
    if (!isTrue(member(remote, "remote_access")))
        return QStringLiteral("Off");
    if (!isTrue(member(remote, "relay_configured")))
        return QStringLiteral("On");
    if (!isTrue(member(remote, "remote_ready")))
        return QStringLiteral("Not working");
    return QStringLiteral("On");
}

Value ShellBridge::statusLine() const
{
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
    model["appearance"] = toStd(m_settings->m_appearance);

    if (unlocked()) {
        const Value user = m_state.user().value_or(Value::object());
        const QString name = textIfString(member(user, "name")).value_or(QString()).trimmed();
        model["user"] = toStd(name.split(QLatin1Char(' ')).value(0));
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
        if (m_refresh->m_health)
            model["health"] = m_refresh->m_health->toJson();
        if (const auto& pull = m_models->m_pull)
            model["pull"] =
                Value{{"name", toStd(pull->name)}, {"pct", pull->pct}, {"tier", toStd(pull->tier)}};
        model["updating"] = m_updates->m_updating;
        if (m_refresh->m_remote)
            model["away"] = m_refresh->m_remote->remoteAccess;
        model["updateAvailable"] = isTrue(member(m_updates->m_updateStatus, "available")) &&
                                   !isTrue(member(m_updates->m_updateStatus, "terms_gate"));
        model["updateVersion"] = toStd(updateName(m_updates->m_updateStatus).value_or(QString()));
        Value today = Value::array();
        for (const Value& entry : m_refresh->m_recentLog)
            today.push_back(todayEntry(entry));
        model["today"] = std::move(today);
        return model;
    }

    if (!m_refresh->m_glance || !canGlance())
        return model;
    const Value& glance = *m_refresh->m_glance;
    model["glance"] = true;
    if (m_refresh->m_glanceHealth)
        model["health"] = m_refresh->m_glanceHealth->toJson();
    Value stats = Value::array();
    for (const StatTile& tile :
         statTiles(HubClient::map(member(glance, "metrics")), HubClient::map(member(glance, "hardware"))))
        stats.push_back(tile.toJson());
    model["stats"] = std::move(stats);
    const Value remote = HubClient::map(member(glance, "remote"));
    if (!remote.empty())
        model["awayWord"] = toStd(awayWord(remote));
    const Value update = HubClient::map(member(glance, "update"));
    model["updateAvailable"] = isTrue(member(update, "available"));
    model["updateVersion"] = toStd(updateName(update).value_or(QString()));
    Value today = Value::array();
    if (const Value* entries = asList(member(glance, "today"))) {
        for (const Value& entry : *entries)
            today.push_back(todayEntry(HubClient::map(entry)));
    }
    model["today"] = std::move(today);
    return model;
}

} // namespace oru
