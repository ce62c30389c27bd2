/*
 * Takes the desktop application from launch to its first view and holds the state its windows
 * draw. initialize() probes the local port, stops a server of another build or one that cannot
 * prove itself, starts the bundled server when none is left, and demands proof before it routes by
 * the onboarding status. Token and proof are kept apart: tokenForRequests() gives out the token
 * while the client holds a window pass, so dropping the pass is enough to withhold it. Waits on
 * the client and helpers are tied to m_life, which ends first in the destructor.
 */
#include "desktop_state.h"

#include "app/core/command_runner.h"
#include "app/core/desktop_log.h"
#include "app/core/preference_store.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/engine_context.h"
#include "engine/lifetime.h"
#include "engine/method_channel.h"
#include "engine/timings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QRandomGenerator>
#include <QWidget>

namespace oru {

namespace {

// Every key event of the main engine's windows counts as activity; the event goes on unhandled.
class KeyActivityFilter : public QObject {
public:
    KeyActivityFilter(DesktopState& state, std::function<bool(QObject*)> belongs)
        : m_state(state), m_belongs(std::move(belongs))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Both halves of a key stroke count, so releasing a long-held key is activity too. With an
        // empty `belongs` no event counts.
        const auto type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && m_belongs && m_belongs(watched))
            m_state.noteActivity();
        return false;
    }

private:
    DesktopState& m_state;
    std::function<bool(QObject*)> m_belongs;
};

// DesktopDeps refers to the command runner and the launcher by reference, so something must own
// them. forEngine() passes this struct to the state as a shared pointer, which keeps both alive
// until the state's other members are gone.
struct EngineSeams {
    explicit EngineSeams(Clock& clock) : commands(clock) {}
    ProcessCommandRunner commands;
    SpawnChildLauncher launcher;
};

} // namespace

QString phaseName(DeskPhase phase)
{
    switch (phase) {
    case DeskPhase::probing:
        return QStringLiteral("probing");
    case DeskPhase::starting:
        return QStringLiteral("starting");
    case DeskPhase::serverDown:
        return QStringLiteral("serverDown");
    case DeskPhase::needsSetup:
        return QStringLiteral("needsSetup");
    case DeskPhase::needsLogin:
        return QStringLiteral("needsLogin");
    case DeskPhase::ready:
        return QStringLiteral("ready");
    case DeskPhase::retired:
        return QStringLiteral("retired");
    }
    // Reached only by a value outside the enumeration, which gives a null string.
    return {};
}

DesktopState::DesktopState(DesktopDeps deps, QObject* parent, std::shared_ptr<void> ownedSeams)
    : QObject(parent), m_ownedSeams(std::move(ownedSeams)), m_clock(deps.clock), m_timings(deps.timings),
      m_preferences(deps.preferences), m_desktop(deps.desktopChannel),
      m_server(std::move(deps.server), deps.clock, deps.timings, deps.commands, deps.launcher, this),
      m_lastActivity(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
{
    // Helpers that are passed in stay owned by whoever made them; the defaults made here are
    // deleted with the state.
    if (deps.helpers) {
        m_helpers = deps.helpers;
    } else {
        m_ownHelpers = std::make_unique<DesktopHelpers>(m_clock, m_timings, m_desktop);
        m_helpers = m_ownHelpers.get();
    }
    // The client gets a function instead of a token, so a sign-in, a sign-out or a lost proof
    // needs no separate update of the client.
    m_client = std::make_unique<OruClient>([this] { return tokenForRequests(); }, m_clock, m_timings);
    connect(&m_server, &LocalServer::heldChildExited, this, &DesktopState::onHeldChildExited);
    if (m_desktop) {
        m_desktop->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            detach(handlePlatformCall(call.method, call.args, reply), "desktop");
        });
    }
}

DesktopState::~DesktopState()
{
    // Before any member goes: every wait still running for this state is dropped from here on.
    m_life.end();
    // The channel may outlive this state, and its handler captured `this`; an empty handler keeps
    // later platform calls from reaching a deleted object.
    if (m_desktop)
        m_desktop->setHandler({});
    // The filter has no parent, so it is deleted by hand. Deleting it also takes it off the
    // application's list of event filters.
    delete m_keyFilter;
}

std::unique_ptr<DesktopState> DesktopState::forEngine(EngineContext& engine, ServerSettings server)
{
    Clock& clock = engine.require<Clock>();
    auto seams = std::make_shared<EngineSeams>(clock);
    DesktopDeps deps{clock,
                     engine.require<Timings>(),
                     engine.require<PreferenceStore>(),
                     seams->commands,
                     seams->launcher,
                     std::move(server),
                     engine.channel(QStringLiteral("oru/desktop")),
                     engine.service<DesktopHelpers>()}; // the desktop services, when installed
    auto state = std::make_unique<DesktopState>(std::move(deps), nullptr, seams);
    // The filter may be asked after the engine has gone; the guarded pointer is null by then and
    // no receiver belongs any more.
    QPointer<EngineContext> context(&engine);
    state->watchKeyActivity([context](QObject* receiver) {
        // An application-wide filter also sees events sent to objects that are not widgets, such
        // as native windows. They fail this cast and are not counted; a widget counts when its
        // top-level window is the one that holds the engine's root view.
        auto* widget = qobject_cast<QWidget*>(receiver);
        QWidget* root = context ? context->rootView() : nullptr;
        return widget && root && widget->window() == root->window();
    });
    return state;
}

DesktopState& DesktopState::install(EngineContext& engine, ServerSettings server)
{
    // There is no check for an existing state: a second call builds another one and registers
    // that. The returned reference is good for as long as the registered pointer is kept.
    std::shared_ptr<DesktopState> state = forEngine(engine, std::move(server));
    engine.setService<DesktopState>(state);
    return *state;
}

DesktopState* DesktopState::of(EngineContext& engine)
{
    return engine.service<DesktopState>();
}

bool DesktopState::updatePollRunning() const
{
    return m_updatePollTimer && m_updatePollTimer->isActive();
}

void DesktopState::watchKeyActivity(std::function<bool(QObject*)> belongs)
{
    // Setting a new `belongs` replaces the earlier filter, so one key event is not noted by two
    // filters. Without an application object the filter is kept but not installed.
    delete m_keyFilter;
    m_keyFilter = new KeyActivityFilter(*this, std::move(belongs));
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(m_keyFilter);
}

QCoro::Task<> DesktopState::handlePlatformCall(QString method, Value args, MethodReply reply)
{
    if (method == QStringLiteral("onQuitRequested")) {
        // A signal or the session ending: nobody is there to answer a question.
        const Value& ask = member(args, "ask");
        // Only a boolean false skips the question. A missing `ask`, or one of another type such as
        // 0 or "no", still asks the user.
        const bool asking = !ask.is_boolean() || ask.get<bool>();
        auto quit = asking ? requestQuit() : quitWithoutAsking();
        co_await std::move(quit);
    } else if (method == QStringLiteral("onUpdateQuit")) {
        auto quit = quitForUpdate();
        co_await std::move(quit);
    }
    // The reply goes out once the quit task has finished, and at once for a method that is not
    // known here.
    reply.success(nullptr);
}

// --- phases ----------------------------------------------------------------------------------------------

void DesktopState::set(DeskPhase phase)
{
    QString line = QStringLiteral("phase \u2192 ") + phaseName(phase);
    if (const ChildProcess* child = m_server.heldChild())
        line += QStringLiteral(" (started server pid %1)").arg(child->pid());
    desktopLog(line);
    m_phase = phase;
    // A note for the sign-in view must be stored after the phase change, since every call of this
    // method clears it. m_problem is left alone and has to be set before the call, because
    // listeners read it during changed().
    m_signInNote.reset();
    emit changed();
}

void DesktopState::takeSession(const LoginResult& result)
{
    // Neither this nor clearSession() emits changed(); listeners hear of it through the phase
    // change or signal that follows.
    m_token = result.token;
    m_user = result.user;
}

void DesktopState::clearSession()
{
    m_token.reset();
    m_user.reset();
}

void DesktopState::forgetProof()
{
    // The token itself stays in m_token, so a server that proves itself later can be sent it again
    // without a new sign-in.
    m_client->setWindowPass(std::nullopt);
}

bool DesktopState::proofCurrent() const
{
    const auto pass = m_client->windowPass();
    // An empty pass counts as no proof, just like a missing one.
    return pass && !pass->isEmpty();
}

std::optional<QString> DesktopState::tokenForRequests() const
{
    // A token goes only to a server that has passed the launch proof since it last changed.
    if (!m_token || m_token->isEmpty() || !proofCurrent())
        return std::nullopt;
    return m_token;
}

// --- start-up ----------------------------------------------------------------------------------------------

QCoro::Task<> DesktopState::initialize()
{
    // A quit that began before or during start-up ends it: no server is started during a quit.
    if (m_quitting)
        co_return;
    set(DeskPhase::probing);
    // Whatever answers now has not proved itself yet.
    forgetProof();
    // The address has to be set before the first probe, which goes through this client.
    m_client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()));
    ensureInstallIdentity();

    auto probing = probe();
    std::optional<OnboardingStatus> status = co_await std::move(probing);
    if (m_quitting)
        co_return;

    // Something already answers on the port, for instance a server left by an earlier run.
    // Clearing `status` after a stop makes the code below start the bundled server in its place.
    if (status) {
        auto staleCheck = adoptedServerIsStale(*status);
        if (co_await std::move(staleCheck)) {
            set(DeskPhase::starting);
            auto stopping = stopServerByPort();
            co_await std::move(stopping);
            status.reset();
        }
    }
    if (status && !m_quitting) {
        // An answering server of the right build must still prove itself. One that fails is
        // stopped here, which gives the bundled server a chance before anything is reported to the
        // user.
        auto proving = serverProvesItself();
        if (!(co_await std::move(proving)) && !m_quitting) {
            set(DeskPhase::starting);
            auto stopping = stopServerByPort();
            co_await std::move(stopping);
            status.reset();
        }
    }
    if (m_quitting)
        co_return;
    if (!status) {
        auto starting = startBundledServer();
        status = co_await std::move(starting);
        // An empty result can mean no bundled program, a failed start, an exited child or a passed
        // time limit. One more probe catches a server that began to answer just after the last
        // try.
        if (!status && !m_quitting) {
            auto again = probe();
            status = co_await std::move(again);
        }
        if (m_quitting)
            co_return;
        if (!status) {
            set(DeskPhase::serverDown);
            co_return;
        }
    }

    // This check decides, whichever way the server was found: a newly started one is asked for the
    // first time, an adopted one again.
    auto proving = serverProvesItself();
    const bool proved = co_await std::move(proving);
    if (m_quitting)
        co_return;
    if (proved) {
        // One queue, so the server sees the stages in the order they happened. The sink lives in the
        // desktop services, which may outlast this state.
        m_helpers->setStageSink(
            [this, life = Owner(m_life)](const QString& stage, const std::optional<QString>& detail) {
                if (!life)
                    return;
                OruClient* client = m_client.get();
                m_stages.push([client, stage, detail] { return client->postUpdateProgress(stage, detail); });
            });
        startUpdatePoll();
        // `status` holds a value here, because the empty case returned before the proof was asked
        // for.
        auto routing = routeAfterProbe(*status);
        co_await std::move(routing);
    } else {
        m_problem = kImpostorText;
        set(DeskPhase::serverDown);
    }
}

QCoro::Task<std::optional<OnboardingStatus>> DesktopState::probe()
{
    // Only a failed connection means that no server is there. Other exceptions go on to the
    // caller.
    try {
        auto reading = awaitOrDrop(m_life, m_client->onboardingStatus());
        co_return co_await std::move(reading);
    } catch (const OruConnectionError&) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> DesktopState::adoptedServerIsStale(OnboardingStatus status)
{
    // The host may answer after this state is gone (the main engine closed during start-up).
    auto reading = awaitOrDrop(m_life, m_helpers->appVersion());
    const AppVersion version = co_await std::move(reading);
    bool ok = false;
    qint64 appBuild = version.build.toLongLong(&ok);
    if (!ok)
        appBuild = 0;
    // Both build numbers must be known, that is at least 1. Server 41 with app 42 is stale, and so
    // is server 43 with app 42, since any difference counts. An app build such as "42a" does not
    // parse, becomes 0 and leaves the server in place.
    const bool stale = status.serverBuild >= 1 && appBuild >= 1 && status.serverBuild != appBuild;
    if (stale) {
        desktopLog(QStringLiteral(
                       "adopted server is build %1 but this app is build %2; replacing the orphan with the "
                       "bundled server")
                       .arg(status.serverBuild)
                       .arg(appBuild));
    }
    co_return stale;
}

QCoro::Task<> DesktopState::routeAfterProbe(OnboardingStatus status)
{
    m_householdKeyWords = status.householdKeyWords;
    // The order matters: a retired server is shown as retired even if it also has no admin or a
    // restore pending, and a missing admin goes before a pending restore.
    if (status.retired) {
        set(DeskPhase::retired);
    } else if (!status.adminExists) {
        set(DeskPhase::needsSetup);
    } else if (status.restorePending) {
        restorePending = true;
        set(DeskPhase::needsSetup);
    } else {
        // The accounts are read before the phase changes, so the sign-in view finds its list when
        // changed() arrives.
        auto loading = loadLoginUsers();
        co_await std::move(loading);
        set(DeskPhase::needsLogin);
    }
}

void DesktopState::ensureInstallIdentity()
{
    try {
        std::optional<QString> id = m_preferences.text(kInstallIdKey);
        if (!id || id->isEmpty()) {
            // Four 32-bit values fill the 16 bytes exactly. They become 32 hex digits, so an id is
            // 36 characters long with its prefix. The two sizes must be changed together.
            QByteArray bytes(16, Qt::Uninitialized);
            QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
            id = QStringLiteral("ins-") + QString::fromLatin1(bytes.toHex());
            m_preferences.setValue(kInstallIdKey, textValue(*id));
        }
        // When reading or storing the id throws, this is not reached: start-up goes on and the
        // client is given neither id nor name.
        m_client->setDeviceId(id);
        m_client->setDeviceName(kDeviceName);
    } catch (const std::exception& e) {
        desktopLog(QStringLiteral("install identity skipped: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> DesktopState::loadLoginUsers()
{
    try {
        auto reading = awaitOrDrop(m_life, m_client->listLoginUsers());
        const QList<LoginUser> users = co_await std::move(reading);
        QList<LoginUser> kept;
        for (const LoginUser& user : users) {
            // Accounts without a login, and accounts with the role "child", are not offered for
            // sign-in here.
            if (user.hasLogin && user.role != QStringLiteral("child"))
                kept.push_back(user);
        }
        m_loginUsers = kept;
    } catch (const OruConnectionError& e) {
        m_loginUsers.clear();
        // A server that is down already says why; a read that fails after it does not reword that.
        if (m_phase != DeskPhase::serverDown)
            m_problem = e.message();
    }
}

QCoro::Task<bool> DesktopState::retiredSince()
{
    auto probing = probe();
    const std::optional<OnboardingStatus> status = co_await std::move(probing);
    // A server that does not answer gives false, so a lost connection is not mistaken for
    // retirement.
    if (status && status->retired) {
        becomeRetired();
        co_return true;
    }
    co_return false;
}

void DesktopState::becomeRetired()
{
    clearSession();
    m_locked = false;
    // The pointer is cleared as well as the timer deleted, because idleWatchRunning() judges by
    // the pointer alone.
    delete std::exchange(m_idleTimer, nullptr);
    restorePending = false;
    set(DeskPhase::retired);
}

QCoro::Task<> DesktopState::refreshStatus()
{
    auto reading = awaitOrDrop(m_life, m_client->adminStatus());
    Value status = co_await std::move(reading);
    // An empty or non-object answer does not overwrite the last good status. While the dashboard
    // is open it prompts a check whether the server has been retired meanwhile.
    if (status.is_object() && !status.empty()) {
        m_adminStatus = std::move(status);
        emit changed();
    } else if (m_phase == DeskPhase::ready) {
        auto checking = retiredSince();
        co_await std::move(checking);
    }
}

void DesktopState::startUpdatePoll()
{
    // Starting again replaces the timer, so a repeated initialize() leaves one poll running, not
    // two.
    delete std::exchange(m_updatePollTimer, nullptr);
    m_updatePollTimer = new Timer(m_clock, this);
    m_updatePollTimer->setInterval(m_timings.updatePoll);
    // The tick runs detached and tied to m_life, so it does not hold up the timer's signal.
    connect(m_updatePollTimer, &Timer::timeout, this,
            [this] { detachFor(m_life, m_helpers->updatePollTick(*this), "desktop"); });
    m_updatePollTimer->start();
}

} // namespace oru
