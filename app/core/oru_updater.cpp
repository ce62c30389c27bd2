/*
 * Drives an update framework and keeps the desktop host in step with it. init, checkNow and
 * applyNow push the feed address and start checks; results come back later as events through
 * handleEvent, which turns them into named stages and tells the host whether it may terminate or
 * relaunch. Stages leave by the onStage callback and the stageReported signal, and
 * checkNowForOutcome waits on the latter. Host calls take one of two routes: callDesktop is
 * awaited, sendDesktop is not, and both log failures instead of passing them on.
 */
#include "oru_updater.h"

#include "app/core/preference_store.h"
#include "app/core/product_settings.h"
#include "engine/clock.h"
#include "engine/engine_context.h"
#include "engine/lifetime.h"
#include "engine/method_channel.h"
#include "engine/one_shot.h"
#include "engine/timings.h"

#include <QDebug>
#include <exception>

namespace oru {

namespace {

void updaterLog(const QString& line)
{
    qInfo().noquote() << QStringLiteral("updater: ") + line;
}

// Callers use this after isSuccess() has failed; a success would give an empty text.
QString updaterFailureText(const MethodResult& result)
{
    switch (result.kind) {
    case MethodResult::Kind::Error:
        return result.message.isEmpty() ? result.code : result.code + QStringLiteral(": ") + result.message;
    case MethodResult::Kind::NotImplemented:
        return QStringLiteral("the host does not know this call");
    case MethodResult::Kind::NoHandler:
        return QStringLiteral("nobody answers on the desktop channel");
    case MethodResult::Kind::Success:
        break;
    }
    return {};
}

} // namespace

OruUpdater::OruUpdater(UpdateFramework& framework, PreferenceStore& preferences, MethodChannel* desktop,
                       const Timings& timings, QObject* parent)
    : QObject(parent), m_framework(framework), m_preferences(preferences), m_desktop(desktop),
      m_timings(timings)
{}

OruUpdater::~OruUpdater() = default;

OruUpdater& OruUpdater::of(EngineContext& engine)
{
    // One updater per engine: later calls get the registered one, so its stages and listener are
    // shared.
    if (auto* existing = engine.service<OruUpdater>())
        return *existing;
    // This platform's own layer unless the engine brings one; preferences and timings are wiring.
    std::shared_ptr<FeedlessUpdateFramework> ownFramework;
    UpdateFramework* framework = engine.service<UpdateFramework>();
    if (!framework) {
        ownFramework = std::make_shared<FeedlessUpdateFramework>();
        framework = ownFramework.get();
    }
    auto updater = std::make_shared<OruUpdater>(*framework, engine.require<PreferenceStore>(),
                                                engine.channel(QStringLiteral("oru/desktop")),
                                                engine.require<Timings>());
    // The updater holds its framework by reference, so one made here must be kept alive by the
    // updater itself. When the engine supplied the framework, this stays null.
    updater->m_owned = std::move(ownFramework);
    engine.setService<OruUpdater>(updater);
    return *updater;
}

// --- the layer ------------------------------------------------------------------------------------------

QCoro::Task<> OruUpdater::init()
{
    // A failure here ends init before the host is called or the listener set, so no events would
    // reach this updater.
    try {
        pointAtFeed();
        m_framework.setScheduledCheckInterval(m_timings.updateCheckInterval);
    } catch (const std::exception& e) {
        updaterLog(QStringLiteral("init failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // The engine may close while the host answers: nothing after a wait runs on a freed updater.
    auto autoInstallOff = awaitOrDrop(this, setUpdaterAutoInstall());
    co_await std::move(autoInstallOff);
    // Relaunching starts switched off; applyNow is the one place that turns it on.
    auto noRelaunch = awaitOrDrop(this, setInstallAndRelaunch(false));
    co_await std::move(noRelaunch);
    try {
        // The listener may be called after the updater has gone, so it holds a QPointer and drops
        // such events. It is set after both host calls, once the host has been told not to install
        // or relaunch by itself.
        QPointer<OruUpdater> self(this);
        m_framework.setListener([self](const UpdateEvent& event) {
            if (self)
                self->handleEvent(event);
        });
    } catch (const std::exception& e) {
        updaterLog(QStringLiteral("init failed: ") + QString::fromUtf8(e.what()));
    }
}

// Finishes as soon as the check has been requested; what it finds arrives through handleEvent. An
// exception from the framework reaches whoever awaits the task.
QCoro::Task<> OruUpdater::checkNow()
{
    pointAtFeed();
    m_framework.checkForUpdates(false);
    co_return;
}

QCoro::Task<> OruUpdater::applyNow()
{
    // Reported before the first wait, so a view can react at once to the request.
    stage(QStringLiteral("requested"));
    pointAtFeed();
    auto autoInstallOff = awaitOrDrop(this, setUpdaterAutoInstall());
    co_await std::move(autoInstallOff);
    // The host has to hold this setting before the check starts, because the events that follow
    // can lead straight to an install. handleEvent takes it back on an error or when there is no
    // update.
    auto relaunch = awaitOrDrop(this, setInstallAndRelaunch(true));
    co_await std::move(relaunch);
    m_framework.checkForUpdates(false);
}

// Answers the first deciding stage: none, downloading or error. A check that reports checking and
// then downloading gives "downloading", without waiting for the download to end. If the limit
// passes first, the answer is an empty string.
QCoro::Task<QString> OruUpdater::checkNowForOutcome(Clock& clock, std::chrono::milliseconds limit)
{
    OneShot<QString> outcome;
    // Holds the watch on the stages and the time limit; it goes with the updater, which ends the wait.
    auto* watch = new QObject(this);
    // The updater may be destroyed during either wait and take its child `watch` along; the
    // QPointer then reads null and the clean-up is skipped.
    const QPointer<QObject> watching(watch);
    connect(watch, &QObject::destroyed, [outcome] { outcome.cancel(); });
    // Connected before the check begins, so a stage reported from within checkNow itself is not
    // missed.
    connect(this, &OruUpdater::stageReported, watch, [outcome](const QString& stage) {
        if (stage == QLatin1String("none") || stage == QLatin1String("downloading") ||
            stage == QLatin1String("error"))
            outcome.answer(stage);
    });
    // As a child of the watch, the timer goes away with it, and deleting the watch is all the
    // clean-up needed.
    auto* timer = new Timer(clock, watch);
    timer->setSingleShot(true);
    connect(timer, &Timer::timeout, watch, [outcome] { outcome.answer(QString()); });
    timer->start(limit);
    try {
        auto checking = checkNow();
        co_await std::move(checking);
    } catch (...) {
        // Without this, a check that throws would leave the watch and its running timer attached
        // until the updater goes.
        if (watching)
            watching->deleteLater();
        throw;
    }
    auto waiting = outcome.awaiter();
    QString found = co_await waiting;
    if (watching)
        watching->deleteLater(); // later: the answer may have come from inside its own connection
    co_return found;
}

// Called before each check as well as in init, so a check does not depend on init having set the
// address.
void OruUpdater::pointAtFeed()
{
    m_framework.setFeedUrl(QUrl(settings::kUpdateFeedUrl));
}

// Error and notAvailable close a round: termination is disallowed again and the relaunch setting
// from applyNow is undone. Downloaded and aboutToQuit both allow termination, so the host lets the
// app quit for the install. This is a plain callback and cannot wait, hence the send variants.
void OruUpdater::handleEvent(const UpdateEvent& event)
{
    switch (event.kind) {
    case UpdateEvent::Kind::error:
        stage(QStringLiteral("error"), event.text);
        sendAllowTerminate(false);
        sendInstallAndRelaunch(false);
        break;
    case UpdateEvent::Kind::checking:
        stage(QStringLiteral("checking"));
        break;
    case UpdateEvent::Kind::available:
        // An available update is reported as downloading, with its version as the detail: for
        // version 1.4 the callback gets ("downloading", "1.4").
        stage(QStringLiteral("downloading"), event.displayVersion);
        break;
    case UpdateEvent::Kind::notAvailable:
        stage(QStringLiteral("none"));
        sendAllowTerminate(false);
        sendInstallAndRelaunch(false);
        break;
    case UpdateEvent::Kind::downloaded:
        stage(QStringLiteral("installing"), event.displayVersion);
        sendAllowTerminate(true);
        break;
    case UpdateEvent::Kind::aboutToQuit:
        stage(QStringLiteral("restarting"), event.displayVersion);
        sendAllowTerminate(true);
        break;
    case UpdateEvent::Kind::other:
        break;
    }
}

// The callback gets the name and the detail, the signal just the name. reportStage swallows
// whatever the callback throws, so the signal is still emitted and handleEvent goes on to its host
// messages.
void OruUpdater::stage(const QString& name, const std::optional<QString>& detail)
{
    reportStage(name, detail);
    emit stageReported(name);
}

void OruUpdater::reportStage(const QString& name, const std::optional<QString>& detail)
{
    if (!onStage)
        return;
    try {
        onStage(name, detail);
    } catch (const std::exception& e) {
        updaterLog(QStringLiteral("stage report failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        // not around a wait: the stage report is a plain call
        updaterLog(QStringLiteral("stage report failed: unknown error"));
    }
}

// --- the host's preferences -----------------------------------------------------------------------------

QCoro::Task<AppVersion> OruUpdater::appVersion()
{
    auto reading = readAppVersion(m_desktop);
    co_return co_await std::move(reading);
}

// A preference that was never set counts as off.
bool OruUpdater::autoInstallEnabled() const
{
    return m_preferences.flag(kAutoInstallKey).value_or(false);
}

// The choice is stored first, so it holds even if the host call fails. Turning it on tells the
// host nothing; turning it off also sends the host its false.
QCoro::Task<> OruUpdater::setAutoInstall(bool on)
{
    m_preferences.setValue(kAutoInstallKey, on);
    if (!on) {
        auto off = setUpdaterAutoInstall();
        co_await std::move(off);
    }
}

QCoro::Task<> OruUpdater::setAutomaticChecks(bool on)
{
    auto call =
        callDesktop(QStringLiteral("setUpdaterAutomaticChecks"), on, QStringLiteral("setAutomaticChecks"));
    co_await std::move(call);
}

QCoro::Task<> OruUpdater::setBetaUpdates(bool on)
{
    auto call = callDesktop(QStringLiteral("setBetaUpdates"), on, QStringLiteral("setBetaUpdates"));
    co_await std::move(call);
}

QCoro::Task<> OruUpdater::setTermsGate(qint64 build)
{
    auto call = callDesktop(QStringLiteral("setTermsGate"), build, QStringLiteral("setTermsGate"));
    co_await std::move(call);
}

// Takes no argument because the host is always sent false, whatever the stored preference says.
QCoro::Task<> OruUpdater::setUpdaterAutoInstall()
{
    auto call =
        callDesktop(QStringLiteral("setUpdaterAutoInstall"), false, QStringLiteral("setUpdaterAutoInstall"));
    co_await std::move(call);
}

QCoro::Task<> OruUpdater::setInstallAndRelaunch(bool on)
{
    auto call =
        callDesktop(QStringLiteral("setInstallAndRelaunch"), on, QStringLiteral("setInstallAndRelaunch"));
    co_await std::move(call);
}

void OruUpdater::sendAllowTerminate(bool on)
{
    sendDesktop(QStringLiteral("setAllowTerminate"), on, QStringLiteral("setAllowTerminate"));
}

void OruUpdater::sendInstallAndRelaunch(bool on)
{
    sendDesktop(QStringLiteral("setInstallAndRelaunch"), on, QStringLiteral("setInstallAndRelaunch"));
}

// The parameters are taken by value because the coroutine still needs them after the wait. Past
// that point no member is touched, just the local result and the operation name. Failures are
// logged under that name, so awaiting callers carry on as if the call had succeeded.
QCoro::Task<> OruUpdater::callDesktop(QString method, Value argument, QString operation)
{
    if (!m_desktop) {
        updaterLog(operation + QStringLiteral(" failed: no desktop channel"));
        co_return;
    }
    auto call = m_desktop->invoke(method, std::move(argument));
    const MethodResult result = co_await std::move(call);
    if (!result.isSuccess())
        updaterLog(operation + QStringLiteral(" failed: ") + updaterFailureText(result));
}

void OruUpdater::sendDesktop(const QString& method, Value argument, const QString& operation)
{
    if (!m_desktop) {
        updaterLog(operation + QStringLiteral(" failed: no desktop channel"));
        return;
    }
    // The reply comes after this function may have returned, so the lambda keeps its own copy of
    // the operation name.
    m_desktop->send(
        method, std::move(argument),
        [operation](const MethodResult& result) {
            if (!result.isSuccess())
                updaterLog(operation + QStringLiteral(" failed: ") + updaterFailureText(result));
        },
        this);
}

} // namespace oru
