#include "tray_item.h"

#include "tray_announcements.h"
#include "xembed_tray_watch.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <xcb/xcb.h>

namespace oru::host {

namespace {

bool onX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

std::unique_ptr<XEmbedTrayWatch> xembedTrayOfThisDisplay()
{
    return onX() ? std::make_unique<XEmbedTrayWatch>(qgetenv("DISPLAY")) : nullptr;
}

xcb_connection_t* qtsConnection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return onX() && x11 ? x11->connection() : nullptr;
}

} // namespace

SystemTrayItem::SystemTrayItem(Clock& clock, QObject* parent)
    : SystemTrayItem(clock, QDBusConnection::sessionBus(), xembedTrayOfThisDisplay(), qtsConnection(), parent)
{}

SystemTrayItem::SystemTrayItem(Clock& clock, const QDBusConnection& bus,
                               std::unique_ptr<XEmbedTrayWatch> xembed, xcb_connection_t* application,
                               QObject* parent)
    : TrayItem(parent), m_bus(bus), m_xembed(std::move(xembed)), m_burst(clock)
{
    if (m_xembed && application && !xcb_connection_has_error(application)) {
        // Qt's own tray icon hears a tray's announcements on the application's connection: one per burst.
        // Qt hands every MANAGER message to its tray whatever window it came to, so the copy goes to an
        // unseen window of the application's connection alone, never again to every client on the display.
        m_application = application;
        m_copyWindow = xcb_generate_id(application);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(application)).data;
        xcb_create_window(application, 0, m_copyWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(application);
        XEmbedTrayWatch* watch = m_xembed.get();
        const unsigned target = m_copyWindow;
        m_announcements = std::make_unique<TrayAnnouncements>(
            clock,
            [watch, target](const xcb_client_message_event_t& event) { watch->sendTo(target, event); });
        connect(watch, &XEmbedTrayWatch::atomsKnown, m_announcements.get(), &TrayAnnouncements::setAtoms);
        QCoreApplication::instance()->installNativeEventFilter(m_announcements.get());
    }

    // The tray is a service on the session bus: we hear its name come and go, and its panel register,
    // on the connection we already hold, and ask it only then. Qt's own check calls the watcher and waits
    // for it on the UI thread, where a hung panel would freeze the window.
    const QString service = QString::fromLatin1(kWatcherService);
    auto* watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &SystemTrayItem::changeHeard);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        m_bus.connect(service, QString::fromLatin1(kWatcherPath), service, QString::fromLatin1(signal), this,
                      SLOT(changeHeard()));
    m_burst.setSingleShot(true);
    m_burst.setInterval(kBurstWindow);
    connect(&m_burst, &Timer::timeout, this, &SystemTrayItem::ask);
    if (m_xembed)
        connect(m_xembed.get(), &XEmbedTrayWatch::changed, this, &SystemTrayItem::update);
    ask();
}

void SystemTrayItem::changeHeard()
{
    // Whatever an ask already on its way says may be from before this change.
    m_asking.reset();
    if (!m_burst.isActive())
        m_burst.start();
}

void SystemTrayItem::ask()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking whether there is a tray never starts one.
    get.setAutoStartService(false);
    m_asking = std::make_unique<QDBusPendingCallWatcher>(m_bus.asyncCall(get, int(kAskTimeout.count())));
    connect(m_asking.get(), &QDBusPendingCallWatcher::finished, this, &SystemTrayItem::answered);
}

void SystemTrayItem::answered(QDBusPendingCallWatcher* call)
{
    if (call != m_asking.get())
        return;
    // No watcher, an error, a time-out or an answer that isn't a yes: no panel shows our item.
    const QDBusPendingReply<QDBusVariant> reply = *call;
    const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
    m_hostRegistered = value.typeId() == QMetaType::Bool && value.toBool();
    m_busKnown = true;
    // Its own signal is still on the stack.
    m_asking.release()->deleteLater();
    update();
}

void SystemTrayItem::update()
{
    const bool xembedOwned = m_xembed && m_xembed->isOwned();
    const bool now = m_hostRegistered || xembedOwned;
    const bool knownNow = now || (m_busKnown && (!m_xembed || m_xembed->isKnown()));
    if (now != m_available) {
        m_available = now;
        emit availabilityChanged(now);
    }
    if (knownNow && !m_known) {
        m_known = true;
        emit known();
    }
}

SystemTrayItem::~SystemTrayItem()
{
    m_announcements.reset();
    if (m_application && !xcb_connection_has_error(m_application)) {
        xcb_destroy_window(m_application, m_copyWindow);
        xcb_flush(m_application);
    }
}

bool SystemTrayItem::isAvailable() const
{
    return m_available;
}

bool SystemTrayItem::isKnown() const
{
    return m_known;
}

void SystemTrayItem::remove()
{
    m_icon.reset();
}

void SystemTrayItem::install(const QIcon& icon, const QString& name, QMenu* menu)
{
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    // The tooltip is also what screen readers and the desktop's tray list read out as the item's name.
    m_icon->setToolTip(name);
    m_icon->setContextMenu(menu);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit clicked();
            });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &TrayItem::messageClicked);
    m_icon->show();
}

QRect SystemTrayItem::geometry() const
{
    return m_icon ? m_icon->geometry() : QRect();
}

bool SystemTrayItem::showMessage(const QString& title, const QString& body)
{
    if (!m_icon || !m_icon->isVisible() || !QSystemTrayIcon::supportsMessages())
        return false;
    m_icon->showMessage(title, body, QSystemTrayIcon::Information);
    return true;
}

} // namespace oru::host
