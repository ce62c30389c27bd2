#pragma once

#include "engine/clock.h"

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <chrono>
#include <memory>

class QDBusPendingCallWatcher;
class QMenu;
class QSystemTrayIcon;
struct xcb_connection_t;

namespace oru::host {

class TrayAnnouncements;
class XEmbedTrayWatch;

// The item in the desktop's tray (our menu-bar item). A seam: tests drive a fake with any geometry, or
// with no tray at all.
class TrayItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop shows tray items at all.
    virtual bool isAvailable() const = 0;
    // Whether the desktop has answered yet; until it has, isAvailable says false.
    virtual bool isKnown() const { return true; }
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
    // The desktop's first answer came; when it has a tray, availabilityChanged came just before.
    void known();
};

class SystemTrayItem final : public TrayItem {
    Q_OBJECT
public:
    // The name the desktop's tray owns on the session bus while it is there, and its object.
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    // A watcher that hasn't said within this whether a panel shows items counts as no tray.
    static constexpr std::chrono::milliseconds kAskTimeout{2000};
    // Changes heard within this of the first make one ask (a panel restarting says several things at once).
    static constexpr std::chrono::milliseconds kBurstWindow{100};

    // The session bus, and on X the display's XEmbed tray too.
    explicit SystemTrayItem(Clock& clock, QObject* parent = nullptr);
    // Follows the tray's watcher on `bus`, and the XEmbed tray through `xembed` when there is one. With an
    // XEmbed tray and `application`, the X connection whose events the application's native filters see (Qt's
    // own), a burst of the tray's announcements reaches it as one copy, sent to a window of its own.
    SystemTrayItem(Clock& clock, const QDBusConnection& bus, std::unique_ptr<XEmbedTrayWatch> xembed,
                   xcb_connection_t* application = nullptr, QObject* parent = nullptr);
    ~SystemTrayItem() override;

    bool isAvailable() const override;
    bool isKnown() const override;
    void install(const QIcon& icon, const QString& name, QMenu* menu) override;
    void remove() override;
    QRect geometry() const override;
    bool showMessage(const QString& title, const QString& body) override;

private slots:
    void changeHeard();

private:
    void ask();
    void answered(QDBusPendingCallWatcher* call);
    void update();

    QDBusConnection m_bus;
    std::unique_ptr<XEmbedTrayWatch> m_xembed;
    std::unique_ptr<TrayAnnouncements> m_announcements;
    // Where the copy of an announcement goes: a window the application's connection made, unseen.
    xcb_connection_t* m_application = nullptr;
    unsigned m_copyWindow = 0;
    Timer m_burst;
    // The one ask whose answer counts; an older one is dropped unheard.
    std::unique_ptr<QDBusPendingCallWatcher> m_asking;
    bool m_hostRegistered = false;
    bool m_busKnown = false;
    bool m_available = false;
    bool m_known = false;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace oru::host
