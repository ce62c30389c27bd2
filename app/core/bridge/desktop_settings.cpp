// The bridge's settings part: the desktop's own settings, read from the host and changed through it.
#include "desktop_settings.h"

#include "app/core/bridge/bridge_links.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/shell_bridge_support.h"
#include "app/core/desktop_state.h"
#include "app/core/hub_client.h"
#include "app/core/mac_notices.h"
#include "engine/detach.h"

#include <stdexcept>

namespace oru {

// The bridge is the QObject parent and so deletes this part. The links are kept by reference, so
// they must stay valid for as long as a method here can run.
BridgeSettings::BridgeSettings(const BridgeLinks& links)
    : QObject(&links.bridge()), m_bridge(links.bridge()), m_links(links)
{}

void BridgeSettings::start()
{
    // The settings pointer is a parameter, not a capture: a coroutine's parameters are copied into
    // its frame, while captures would die with the temporary lambda at the first suspension.
    detachFor(
        m_links.life(),
        [](BridgeSettings* settings) -> QCoro::Task<> {
            auto loading = awaitFor(settings->m_links.life(), settings->loadMacSettings());
            if (co_await std::move(loading))
                settings->m_links.publish();
        }(this),
        "shell");

    detachFor(m_links.life(), notices().load(), "shell");
}

void BridgeSettings::followPhase()
{
    const DeskPhase phase = m_bridge.state().phase();
    if (phase == DeskPhase::needsSetup)
        m_loginItemReconciled = false;
    if (!m_loginItemReconciled && (phase == DeskPhase::needsLogin || phase == DeskPhase::ready)) {
        // Set before the check starts, so further phase changes while it runs don't start a second
        // one. Moving from needsLogin to ready therefore checks once, unless reconcileLoginItem
        // clears the flag because it found no wish.
        m_loginItemReconciled = true;
        detachFor(m_links.life(), reconcileLoginItem(), "shell");
    }
}

MacNotices& BridgeSettings::notices()
{
    // Made on first use and owned through its parent, so start(), setNotify() and outside callers
    // all get the same object.
    if (!m_notices)
        m_notices = new MacNotices(m_bridge.hub(), m_bridge.state().preferences(), this);
    return *m_notices;
}

QCoro::Task<> BridgeSettings::loadMacSettings()
{
    const Owner owner = m_links.life();
    // Each step only when the one before it worked: what was read so far stays.
    QString failure;
    auto dockAsk = m_bridge.hub().window(QStringLiteral("dock"));
    const MethodResult dock = co_await std::move(dockAsk);
    if (!owner.alive())
        co_return;
    if (!dock.isSuccess()) {
        failure = describeResult(dock);
    } else {
        // An answer that isn't a boolean reads as false here, whereas setShowInDock() falls back
        // to the value it asked for.
        m_showInDock = dock.value.is_boolean() ? dock.value.get<bool>() : false;
        auto appearanceAsk = m_bridge.hub().window(QStringLiteral("appearance"));
        const MethodResult appearance = co_await std::move(appearanceAsk);
        if (!owner.alive())
            co_return;
        if (!appearance.isSuccess()) {
            failure = describeResult(appearance);
        } else {
            m_appearance = textIfString(appearance.value).value_or(QStringLiteral("system"));
            MethodChannel* desktop = m_bridge.state().desktopChannel();
            if (!desktop) {
                failure = QStringLiteral("no desktop channel");
            } else {
                // Numbered before the question goes out, from the counter loginItemCall() also
                // uses, so takeLoginItemStatus() can order answers by when they were asked.
                const quint64 asked = ++m_loginItemAsks;
                auto statusAsk = desktop->invoke(QStringLiteral("loginItem"), Value("status"));
                const MethodResult status = co_await std::move(statusAsk);
                if (!owner.alive())
                    co_return;
                // A successful answer without text changes neither the status nor the number of
                // the latest answer.
                if (!status.isSuccess())
                    failure = describeResult(status);
                else if (const auto word = textIfString(status.value))
                    takeLoginItemStatus(asked, *word);
            }
        }
    }
    if (!failure.isEmpty())
        bridgeLog(QStringLiteral("Mac settings unavailable: ") + failure);
    // Told after a failure too, because an earlier step may already have changed a field: when the
    // appearance can't be read, the Dock value is new all the same.
    m_links.notify();
}

// Reads the server's wish first, then the host's status, and registers only if the two disagree in
// one direction: a wish of false never unregisters an item the host already has. Each wait may
// outlast the bridge, so an empty result ends the work before any field is touched.
QCoro::Task<> BridgeSettings::reconcileLoginItem()
{
    const Owner owner = m_links.life();
    auto reading = awaitFor(owner, glanceOrNothing(owner, m_bridge.state().client()));
    auto read = co_await std::move(reading);
    if (!read)
        co_return;
    const std::optional<Value> glance = std::move(*read);
    // A glance that couldn't be read and one without a boolean wish are treated alike:
    // m_startAtLogin keeps its value.
    const Value& wanted = glance ? member(*glance, "start_at_login") : Value();
    if (wanted.is_boolean())
        m_startAtLogin = wanted.get<bool>();
    else
        m_loginItemReconciled = false; // try again at the next change
    // Asked even when no wish was read, since loginItemCall() also refreshes m_loginItemStatus.
    auto asking = awaitFor(owner, loginItemCall(QStringLiteral("status")));
    std::optional<QString> status = co_await std::move(asking);
    if (!status)
        co_return;
    // With a wish of true, "notRegistered" and "notFound" lead to a register call; any other word
    // leaves the item as the host reports it.
    if (wanted.is_boolean() && wanted.get<bool>() && autoRegisterLoginItem &&
        (*status == QLatin1String("notRegistered") || *status == QLatin1String("notFound"))) {
        auto registering = awaitFor(owner, loginItemCall(QStringLiteral("register")));
        status = co_await std::move(registering);
        if (!status)
            co_return;
    }
    m_links.notify();
}

// Every action answers with a status word, which is stored as well as returned. Failures are
// logged, not thrown, and give the last known status, so a caller can't tell them from success by
// the result. The string is empty when the bridge went away during the wait.
QCoro::Task<QString> BridgeSettings::loginItemCall(QString action)
{
    const Owner owner = m_links.life();
    MethodChannel* desktop = m_bridge.state().desktopChannel();
    if (!desktop) {
        bridgeLog(QStringLiteral("login item ") + action + QStringLiteral(" failed: no desktop channel"));
        co_return QString(m_loginItemStatus); // a copy: QCoro moves from a member named in co_return
    }
    const quint64 asked = ++m_loginItemAsks;
    auto asking = desktop->invoke(QStringLiteral("loginItem"), textValue(action));
    const MethodResult result = co_await std::move(asking);
    if (!owner.alive())
        co_return QString();
    if (!result.isSuccess()) {
        bridgeLog(QStringLiteral("login item ") + action + QStringLiteral(" failed: ") +
                  describeResult(result));
        co_return QString(m_loginItemStatus); // a copy: QCoro moves from a member named in co_return
    }
    const QString word = textIfString(result.value).value_or(m_loginItemStatus);
    takeLoginItemStatus(asked, word);
    // The caller gets this call's own word even when takeLoginItemStatus() set it aside because a
    // newer answer was in.
    co_return word;
}

// With questions 1 and 2 both out, answer 2 arriving first raises m_loginItemAnswered to 2, and
// answer 1 is then dropped as 1 < 2. A failed question never gets here, so it can't block an older
// one that succeeds.
void BridgeSettings::takeLoginItemStatus(quint64 asked, const QString& word)
{
    // Answers can come back out of order; one to an older question never overwrites a newer one.
    if (asked < m_loginItemAnswered)
        return;
    m_loginItemAnswered = asked;
    m_loginItemStatus = word;
}

QCoro::Task<> BridgeSettings::setAppearance(QString mode)
{
    const Owner owner = m_links.life();
    auto asking =
        awaitFor(owner, m_bridge.hub().window(QStringLiteral("appearance"), Value{{"mode", toStd(mode)}}));
    const auto result = co_await std::move(asking);
    if (!result)
        co_return;
    if (!result->isSuccess())
        throw std::runtime_error("appearance not set: " + toStd(describeResult(*result)));
    // The host's word wins over the requested mode, which is used only when the answer holds no
    // text. The field is written after the check above, so a throw leaves it unchanged.
    m_appearance = textIfString(result->value).value_or(mode);
    m_links.publish();
    m_links.notify();
}

QCoro::Task<> BridgeSettings::setShowInDock(bool on)
{
    const Owner owner = m_links.life();
    auto asking = awaitFor(owner, m_bridge.hub().window(QStringLiteral("dock"), Value{{"on", on}}));
    const auto result = co_await std::move(asking);
    if (!result)
        co_return;
    if (!result->isSuccess())
        throw std::runtime_error("Dock setting not set: " + toStd(describeResult(*result)));
    m_showInDock = result->value.is_boolean() ? result->value.get<bool>() : on;
    m_links.notify();
}

QCoro::Task<> BridgeSettings::setNotify(bool on)
{
    const Owner owner = m_links.life();
    // The switch itself is kept by the notices object; there is no field here to update, only
    // listeners to tell.
    auto switching = awaitFor(owner, notices().setEnabled(on));
    if (!co_await std::move(switching))
        co_return;
    m_links.notify();
}

QCoro::Task<> BridgeSettings::setStartAtLogin(bool on)
{
    const Owner owner = m_links.life();
    // The wish is recorded before either request and isn't rolled back. The server is told without
    // waiting, and a failed host call is only logged, so startAtLogin() can be true while
    // loginItemStatus() still says the item isn't registered.
    m_startAtLogin = on;
    detach(m_bridge.state().client().setStartAtLogin(on), "shell");
    auto asking =
        awaitFor(owner, loginItemCall(on ? QStringLiteral("register") : QStringLiteral("unregister")));
    const auto status = co_await std::move(asking);
    if (!status)
        co_return;
    m_links.notify();
}

QCoro::Task<> BridgeSettings::openLoginItemsSettings()
{
    const Owner owner = m_links.life();
    // Goes through loginItemCall(), so any status word in the answer updates the field before
    // listeners are told.
    auto asking = awaitFor(owner, loginItemCall(QStringLiteral("openSettings")));
    const auto status = co_await std::move(asking);
    if (!status)
        co_return;
    m_links.notify();
}

} // namespace oru
