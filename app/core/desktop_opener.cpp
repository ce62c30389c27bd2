#include "desktop_opener.h"

#include "app/core/child_process.h"
#include "app/core/desktop_log.h"
#include "engine/clock.h"
#include "engine/one_shot.h"
#include "engine/timings.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QVariantMap>

namespace oru {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenUri = "org.freedesktop.portal.OpenURI";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// The portal's answer when the address could not be opened (0: opened, 1: the person dismissed the choice).
constexpr uint kPortalFailed = 2;

// One open under way. It answers its waiter once, with whether the desktop took the address; gone before that
// (its opener went), it cancels the wait.
class OpenRun : public QObject {
    Q_OBJECT
public:
    OpenRun(QUrl url, Clock& clock, std::chrono::milliseconds limit, QObject* parent)
        : QObject(parent), m_url(std::move(url)), m_limit(clock)
    {
        m_limit.setSingleShot(true);
        connect(&m_limit, &Timer::timeout, this, [this] { finish(true); });
        m_limit.start(limit);
    }
    ~OpenRun() override { m_outcome.cancel(); }

    OneShot<bool> outcome() const { return m_outcome; }

    void askPortal(const QDBusConnection& bus, std::chrono::milliseconds limit)
    {
        m_bus = bus;
        // The request's object is named by our token, so its answer is listened for before it can come.
        const QString token =
            QStringLiteral("oru_") + QString::number(QRandomGenerator::global()->generate());
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/") +
               bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')) + QLatin1Char('/') +
               token);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
            QString::fromLatin1(kOpenUri), QStringLiteral("OpenURI"));
        call << QString() << m_url.toString(QUrl::FullyEncoded)
             << QVariantMap{{QStringLiteral("handle_token"), token}};
        auto* asking = new QDBusPendingCallWatcher(bus.asyncCall(call, int(limit.count())), this);
        connect(asking, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *call;
            if (reply.isError()) {
                // No portal on the bus, or none that opens addresses: the desktop's own opener.
                unlisten();
                runXdgOpen();
                return;
            }
            // An older portal names a request of its own.
            if (reply.value().path() != m_request) {
                unlisten();
                listen(reply.value().path());
            }
        });
    }

    void runXdgOpen()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (program.isEmpty()) {
            desktopLog(QStringLiteral("nothing opens addresses here: no xdg-open"));
            finish(false);
            return;
        }
        // A folder goes as its path, which is absolute and so never taken for an option.
        const QString what = m_url.isLocalFile() ? m_url.toLocalFile() : m_url.toString(QUrl::FullyEncoded);
        ChildStart started =
            SpawnChildLauncher().start(program, {what}, QProcessEnvironment::systemEnvironment());
        if (!started.child) {
            desktopLog(QStringLiteral("xdg-open did not start: ") + started.error);
            finish(false);
            return;
        }
        m_child = std::move(started.child);
        connect(m_child.get(), &ChildProcess::exited, this, [this](int code) {
            if (code != 0)
                desktopLog(QStringLiteral("xdg-open could not open it (%1)").arg(code));
            finish(code == 0);
        });
    }

private slots:
    void portalAnswered(uint response, const QVariantMap&)
    {
        if (response == kPortalFailed)
            desktopLog(QStringLiteral("the desktop portal could not open it"));
        finish(response != kPortalFailed);
    }

private:
    void listen(const QString& request)
    {
        m_request = request;
        // Matched by the request's path alone: naming the portal's service would make the bus library ask
        // the daemon for its owner, and wait for the answer, on this thread.
        m_bus->connect(QString(), m_request, QString::fromLatin1(kRequest), QStringLiteral("Response"), this,
                       SLOT(portalAnswered(uint, QVariantMap)));
    }
    void unlisten()
    {
        m_bus->disconnect(QString(), m_request, QString::fromLatin1(kRequest), QStringLiteral("Response"),
                          this, SLOT(portalAnswered(uint, QVariantMap)));
    }

    void finish(bool opened)
    {
        if (m_outcome.settled())
            return;
        m_limit.stop();
        // Still busy at the limit counts as opened, and a program it started is left to run. The waiter may
        // end the opener and this run with it: nothing of the run is touched after the answer.
        const OneShot<bool> outcome = m_outcome;
        deleteLater();
        outcome.answer(opened);
    }

    QUrl m_url;
    Timer m_limit;
    OneShot<bool> m_outcome;
    std::optional<QDBusConnection> m_bus;
    QString m_request; // the portal's request whose answer counts
    std::shared_ptr<ChildProcess> m_child;
};

} // namespace

DesktopOpener::DesktopOpener(Clock& clock, const Timings& timings)
    : m_clock(clock), m_limit(timings.openAnswerLimit), m_runs(std::make_unique<QObject>())
{}

DesktopOpener::DesktopOpener(Clock& clock, const Timings& timings, QDBusConnection bus)
    : m_clock(clock), m_limit(timings.openAnswerLimit), m_bus(std::move(bus)),
      m_runs(std::make_unique<QObject>())
{}

DesktopOpener::~DesktopOpener() = default;

QCoro::Task<bool> DesktopOpener::openUrl(QUrl url)
{
    // Only addresses that name a scheme; a bare word would be taken as a file.
    if (!url.isValid() || url.scheme().isEmpty())
        co_return false;
    auto* run = new OpenRun(url, m_clock, m_limit, m_runs.get());
    const OneShot<bool> outcome = run->outcome();
    // The portal opens addresses, not local files (those it takes only as open files of ours).
    const QDBusConnection bus = m_bus ? *m_bus : QDBusConnection::sessionBus();
    if (!url.isLocalFile() && bus.isConnected())
        run->askPortal(bus, m_limit);
    else
        run->runXdgOpen();
    // Nothing of the opener is touched after this: it may be gone when the answer comes.
    auto waiting = outcome.awaiter();
    co_return co_await waiting;
}

} // namespace oru

#include "desktop_opener.moc"
