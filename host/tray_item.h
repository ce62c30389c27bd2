#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <memory>

class QMenu;
class QTimer;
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
    explicit SystemTrayItem(QObject* parent = nullptr);
    ~SystemTrayItem() override;

    bool isAvailable() const override;
    void install(const QIcon& icon, const QString& name, QMenu* menu) override;
    void remove() override;
    QRect geometry() const override;
    bool showMessage(const QString& title, const QString& body) override;

private:
    void check();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    QTimer* m_watch;
    bool m_available;
};

} // namespace oru::host
