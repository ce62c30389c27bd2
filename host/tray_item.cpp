#include "tray_item.h"

#include <QDBusServiceWatcher>
#include <QMenu>
#include <QSystemTrayIcon>

namespace oru::host {

SystemTrayItem::SystemTrayItem(QObject* parent)
    : SystemTrayItem(QDBusConnection::sessionBus(), &QSystemTrayIcon::isSystemTrayAvailable, parent)
{}

SystemTrayItem::SystemTrayItem(const QDBusConnection& bus, std::function<bool()> probe, QObject* parent)
    : TrayItem(parent), m_probe(std::move(probe)), m_available(m_probe())
{
    // The tray is a service on the session bus: we hear its name come and go, and its panel register,
    // on the connection we already hold. Qt's own check opens a new bus connection each time, so it is
    // asked only when the bus says something changed, never on a timer.
    const QString service = QString::fromLatin1(kWatcherService);
    auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &SystemTrayItem::check);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        QDBusConnection(bus).connect(service, QStringLiteral("/StatusNotifierWatcher"), service,
                                     QString::fromLatin1(signal), this, SLOT(check()));
}

void SystemTrayItem::check()
{
    const bool now = m_probe();
    if (now == m_available)
        return;
    m_available = now;
    emit availabilityChanged(now);
}

SystemTrayItem::~SystemTrayItem() = default;

bool SystemTrayItem::isAvailable() const
{
    return m_available;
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
