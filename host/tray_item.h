#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace oru::host {

// The item in the desktop's tray (our menu-bar item). A seam: tests drive a fake with any geometry, or
// with no tray at all.
class TrayItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop shows tray items at all.
    virtual bool isAvailable() const = 0;
    // Shows the item; its right-click menu is `menu`, shown by the desktop.
    virtual void install(const QIcon& icon, const QString& name, QMenu* menu) = 0;
    // Takes the item away (the tray went); install shows it again.
    virtual void remove() = 0;
    // Where the item is on screen, in global coordinates; empty when the desktop doesn't tell.
    virtual QRect geometry() const = 0;
    // The desktop's own balloon next to the item; false when it can't show one.
    virtual bool showMessage(const QString& title, const QString& body) = 0;

signals:
    // A left click (or the desktop's primary activation).
    void clicked();
    // The user clicked a balloon that showMessage put up.
    void messageClicked();
    // The desktop's tray appeared or went (a panel restarted, a tray extension switched on or off).
    void availabilityChanged(bool available);
};

class SystemTrayItem final : public TrayItem {
    Q_OBJECT
public:
    // The name the desktop's tray owns on the session bus while it is there.
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

    explicit SystemTrayItem(QObject* parent = nullptr);
    // Follows the tray on `bus`; `probe` asks whether a tray is there now (tests give their own).
    SystemTrayItem(const QDBusConnection& bus, std::function<bool()> probe, QObject* parent = nullptr);
    ~SystemTrayItem() override;

    bool isAvailable() const override;
    void install(const QIcon& icon, const QString& name, QMenu* menu) override;
    void remove() override;
    QRect geometry() const override;
    bool showMessage(const QString& title, const QString& body) override;

private slots:
    void check();

private:
    std::function<bool()> m_probe;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    bool m_available;
};

} // namespace oru::host
