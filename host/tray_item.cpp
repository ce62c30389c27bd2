#include "tray_item.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace oru::host {

SystemTrayItem::SystemTrayItem(QObject* parent) : TrayItem(parent) {}

SystemTrayItem::~SystemTrayItem() = default;

bool SystemTrayItem::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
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
