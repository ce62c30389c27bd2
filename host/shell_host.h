#pragma once

#include "engine/entry_points.h"
#include "engine_services.h"
#include "host_config.h"
#include "hub.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>

class QMenu;

namespace oru {
class EngineContext;
class SystemAppearance;
} // namespace oru

namespace oru::host {

class CaretBlink;
class Clipboard;
class CompanionApp;
class DesktopChannel;
class LoginItem;
class SecureClipboardChannel;
class StorageChannel;
class HostDefaults;
class MainWindow;
class Notifier;
class PopoutWindow;
class QuickPanel;
class QuitProtocol;
class TrayItem;

// Owns every engine and every window that shows one, the tray item, and carries out the hub's window
// commands. Lives as long as the process.
class ShellHost : public QObject, public HubHost {
    Q_OBJECT
public:
    ShellHost(HostConfig config, EngineServices services, EntryPointTable entries, HostDefaults& defaults,
              Notifier& notifier, QuitProtocol& quit, Hub& hub, QObject* parent = nullptr);
    ~ShellHost() override;

    // The start-up sequence: hub host, preferences, main engine and window, tray, then the main window
    // unless launched as a login item (a desktop without a tray always shows it).
    void start(bool launchedAtLogin);
    // Replaces the desktop's light or dark setting (tests); call before start.
    void setSystemAppearance(SystemAppearance* appearance);
    // Replaces the desktop's tray item (tests); call before start.
    void setTrayItem(std::unique_ptr<TrayItem> tray);
    // Whether the tray item is shown; without it the main window stands in for the panel. Follows the tray
    // appearing or going while we run.
    bool hasTray() const { return m_trayShown; }
    // Replaces the system clipboard (tests); call before start.
    void setClipboard(std::shared_ptr<Clipboard> clipboard) { m_clipboard = std::move(clipboard); }

    // A new engine for `role` with its services and channels, running `entry` (empty: App's "main").
    EngineContext* makeEngine(const QString& role, const QString& entry, bool main);

    void showMain();
    // Shows the main window once the main engine has placed its first view (bounded by
    // Timings::mainViewWait); a person's request to see it meanwhile shows it at once.
    void showMainOnceViewPlaced();
    void hideQuick();
    void toggleQuick();
    // A left click on the tray item: toggles the panel, unless the panel was hidden a moment ago (that
    // click's own press took the focus from it).
    void trayClicked();
    void setPhase(const QString& phase);
    void openPopout(const QString& kind);
    void closePopouts();
    void openSettings();
    void applyAppearance();

    // HubHost
    void firstFrame(const QString& role) override;
    void window(const QString& from, const Value& args, const MethodReply& reply) override;

    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    QuickPanel* quickPanel() const { return m_quickPanel.get(); }
    PopoutWindow* popout(const QString& kind) const;
    EngineContext* engine(const QString& role) const;
    double quickHeight() const { return m_quickHeight; }
    QString phase() const { return m_phase; }
    QString appliedAppearance() const { return m_appliedAppearance; }
    // Whether the windows' glass is drawn dark: the stored appearance, or the desktop's for "system".
    bool darkAppearance() const;
    // The palette of that appearance, which Qt's own windows (file windows, message boxes) are given.
    QPalette appearancePalette() const;
    MethodChannel* desktopChannel() const { return m_desktopEnd.get(); }
    LoginItem& loginItem() const { return *m_loginItem; }
    QMenu* trayMenu() const { return m_trayMenu.get(); }
    CaretBlink* caretBlink() const { return m_caretBlink.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMain();
    void buildTray();
    // Shows the tray item, or takes it away and lets the main window stand in for it.
    void followTray(bool available);
    void positionQuick();
    void layoutPopouts();
    void teardownPopout(const QString& kind);
    void attachDesktopChannels(EngineContext& engine);
    void paintGlass();

    HostConfig m_config;
    EngineServices m_services;
    EntryPointTable m_entries;
    HostDefaults& m_defaults;
    Notifier& m_notifier;
    QuitProtocol& m_quit;
    Hub& m_hub;

    std::map<QString, std::unique_ptr<EngineContext>> m_engines;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<QuickPanel> m_quickPanel;
    std::map<QString, std::unique_ptr<PopoutWindow>> m_popouts;
    // The menu outlives the item that shows it.
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<TrayItem> m_tray;
    std::shared_ptr<Clipboard> m_clipboard;
    QPointer<SystemAppearance> m_systemAppearance;
    std::unique_ptr<LoginItem> m_loginItem;
    std::unique_ptr<CompanionApp> m_companion;
    std::unique_ptr<DesktopChannel> m_desktop;
    std::unique_ptr<SecureClipboardChannel> m_secureClipboard;
    std::unique_ptr<StorageChannel> m_storage;
    std::unique_ptr<MethodChannel> m_desktopEnd;
    std::unique_ptr<MethodChannel> m_clipboardEnd;
    std::unique_ptr<MethodChannel> m_storageEnd;

    bool m_trayShown = false;
    bool m_mainWaiting = false; // the first show waits for the main engine's view
    std::unique_ptr<CaretBlink> m_caretBlink;
    bool m_quickWaiting = false;
    bool m_quickMade = false;
    std::optional<qint64> m_quickHiddenAt;
    double m_quickHeight = 300.0;
    QString m_phase = QStringLiteral("signin");
    QString m_appliedAppearance = QStringLiteral("system");
};

} // namespace oru::host
