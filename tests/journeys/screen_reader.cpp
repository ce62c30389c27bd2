/*
 * Listens on the accessibility bus through a connection of its own and answers whether a given
 * text was announced. listen() must succeed first: it asks the session bus for the address,
 * subscribes to the signals and waits until one comes through. From then on hear() only stores
 * events, while alerted() and described() fetch missing properties through read() and search the
 * stored list. Replies are awaited with the event loop turning, since the program being listened
 * to runs in this same process.
 */
#include "screen_reader.h"

#include <QAccessible>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

namespace oru::test {

namespace {

const QString kConnection = QStringLiteral("oru-screen-reader");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
// The bus's number for an alert (ATSPI_ROLE_ALERT), which a reader speaks when it shows.
const QString kAlertRole = QStringLiteral("2");
// What a reader follows to say what changed under it.
const char* const kFollowed[] = {"object:state-changed:showing", "object:property-change:accessible-name",
                                 "object:property-change:accessible-description"};

// Waits, without blocking the program's own answers on the bus, for a call to come back.
bool finished(const QDBusPendingCall& pending)
{
    return QTest::qWaitFor([&] { return pending.isFinished(); }, 10000);
}

} // namespace

// Anything but the two named properties, the empty one included, lands in the role slot; read()
// relies on this for its role requests.
std::optional<QString>& ScreenReader::slotOf(Event& e, const QString& property)
{
    return property == QLatin1String("Name")          ? e.name
           : property == QLatin1String("Description") ? e.description
                                                      : e.role;
}

// Holds an unconnected bus until listen() replaces it, which is why the destructor checks before
// disconnecting.
ScreenReader::ScreenReader() : m_bus(QString()) {}

ScreenReader::~ScreenReader()
{
    // Its listeners go with its connection: the registry tells the program to stop speaking.
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(kConnection);
}

// Turns a timeout into an error message, so the caller tests the message type alone.
QDBusMessage ScreenReader::call(const QDBusMessage& message)
{
    const QDBusPendingCall pending = m_bus.asyncCall(message);
    if (!finished(pending))
        return QDBusMessage::createError(QStringLiteral("org.oru.Timeout"), QStringLiteral("no answer"));
    return pending.reply();
}

bool ScreenReader::listen()
{
    // Qt meets the accessibility bus once the session's launcher is there: a turn or two after start.
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000)) {
        m_why = QStringLiteral("the program never met an accessibility bus (at-spi2-core: scripts/setup.sh)");
        return false;
    }
    const QDBusPendingCall asking = QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    const QString address = finished(asking) ? asking.reply().arguments().value(0).toString() : QString();
    m_bus = QDBusConnection::connectToBus(address, kConnection);
    if (address.isEmpty() || !m_bus.isConnected()) {
        m_why = QStringLiteral("no accessibility bus to listen on");
        return false;
    }
    const QString events = QStringLiteral("org.a11y.atspi.Event.Object");
    // Subscribed before the registrations below, so no event they set off is missed.
    for (const char* member : {"PropertyChange", "StateChanged"})
        m_bus.connect(QString(), QString(), events, QString::fromLatin1(member), this,
                      SLOT(hear(QDBusMessage)));
    for (const char* event : kFollowed) {
        QDBusMessage registering = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registering << QString::fromLatin1(event);
        if (call(registering).type() == QDBusMessage::ErrorMessage) {
            m_why = QStringLiteral("the registry refused ") + QString::fromLatin1(event);
            return false;
        }
    }
    // The program hears of a new listener from the registry in its own time: a description changed until
    // one comes through says it speaks now.
    QWidget check;
    // Up to twenty tries of 500 ms, about ten seconds. Each sets a different text, so every round
    // makes a real change to announce.
    for (int round = 0; round < 20; ++round) {
        const QString mark = QStringLiteral("reader check %1").arg(round);
        check.setAccessibleDescription(mark);
        if (QTest::qWaitFor([&] { return described(QString(), mark); }, 500))
            return true;
    }
    m_why = QStringLiteral("the program never spoke on the accessibility bus");
    return false;
}

void ScreenReader::hear(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // value() yields an empty string or 0 for a missing argument. Entries are only appended, which
    // keeps the indexes held in read() valid.
    m_events.append({message.service(), message.path(), args.value(0).toString(), args.value(1).toInt()});
}

// Sends every request first and collects the replies afterwards, so slow answers overlap instead
// of adding up. A value is the one the object holds when asked, not when its event fired.
void ScreenReader::read(const std::function<bool(const Event&)>& wanted, const QString& property)
{
    std::vector<std::pair<qsizetype, QDBusPendingCall>> asked;
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const Event& e = m_events[i];
        // A filled slot is not asked again, even one left empty by a failed read.
        if (slotOf(m_events[i], property) || !wanted(e))
            continue;
        QDBusMessage message;
        if (property.isEmpty()) {
            message =
                QDBusMessage::createMethodCall(e.service, e.path, kAccessible, QStringLiteral("GetRole"));
        } else {
            message = QDBusMessage::createMethodCall(
                e.service, e.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            message << kAccessible << property;
        }
        asked.emplace_back(i, m_bus.asyncCall(message));
    }
    for (auto& [i, pending] : asked) {
        // Waiting lets more events in: the list may grow meanwhile, so its entry is looked up after.
        const QVariant value =
            finished(pending) && !pending.isError() ? pending.reply().arguments().value(0) : QVariant();
        // A property reply wraps its value in a QDBusVariant, while GetRole returns a bare number:
        // 2 becomes "2", the form kAlertRole has. A timeout or error gives an empty string, which
        // still fills the slot.
        slotOf(m_events[i], property) = value.canConvert<QDBusVariant>()
                                            ? value.value<QDBusVariant>().variant().toString()
                                            : value.toString();
    }
}

bool ScreenReader::alerted(const QString& text)
{
    // detail1 is 1 when the object appears and 0 when it goes, so hiding is no news.
    const auto news = [](const Event& e) {
        return (e.detail == QLatin1String("showing") && e.detail1 == 1) ||
               e.detail == QLatin1String("accessible-name");
    };
    read(news, QStringLiteral("Name"));
    // Needs the names from the call above: only events whose name matches cost a role request.
    read([&](const Event& e) { return news(e) && e.name == text; }, QString());
    for (const Event& e : std::as_const(m_events))
        if (news(e) && e.name == text && e.role == kAlertRole)
            return true;
    return false;
}

// An empty `name` accepts any object and skips the name requests; the check in listen() uses it
// so.
bool ScreenReader::described(const QString& name, const QString& text)
{
    const auto changed = [](const Event& e) { return e.detail == QLatin1String("accessible-description"); };
    read(changed, QStringLiteral("Description"));
    const auto told = [&](const Event& e) { return changed(e) && e.description == text; };
    if (!name.isEmpty())
        read(told, QStringLiteral("Name"));
    for (const Event& e : std::as_const(m_events))
        if (told(e) && (name.isEmpty() || e.name == name))
            return true;
    return false;
}

// Leaves out events nothing was read from; an unread slot prints as empty, as in showing=1 [2]
// 'Saved' ''.
QStringList ScreenReader::told() const
{
    QStringList out;
    for (const Event& e : m_events)
        if (e.name || e.description || e.role)
            out << QStringLiteral("%1=%2 [%3] '%4' '%5'")
                       .arg(e.detail)
                       .arg(e.detail1)
                       .arg(e.role.value_or(QString()), e.name.value_or(QString()),
                            e.description.value_or(QString()));
    return out;
}

} // namespace oru::test
