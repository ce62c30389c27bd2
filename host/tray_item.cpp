#include "tray_item.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace oru::host {

namespace {
// Qt tells nobody when a tray appears or goes; asking now and then is how we follow it.
constexpr int kTrayCheckMs = 5000;
} // namespace

SystemTrayItem::SystemTrayItem(QObject* parent)
    : TrayItem(parent), m_watch(new QTimer(this)), m_available(QSystemTrayIcon::isSystemTrayAvailable())
{
    m_watch->setInterval(kTrayCheckMs);
    connect(m_watch, &QTimer::timeout, this, &SystemTrayItem::check);
    m_watch->start();
}

void SystemTrayItem::check()
{
    const bool now = QSystemTrayIcon::isSystemTrayAvailable();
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
