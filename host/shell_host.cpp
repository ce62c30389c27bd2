/*
 * Runs the desktop shell: it owns the windows, the tray item and one engine per role, such as
 * "main", "quick" or "popout:activity". start() builds the main engine and its window, then the
 * tray, then an empty quick panel whose engine is made at the first opening. Commands from the
 * engines arrive in window(), and firstFrame() reveals windows that were kept transparent until
 * they had something to show. m_trayShown decides whether the panel or the main window is the way
 * in. Windows hold the engines' views, so they are let go before the engines.
 */
#include "shell_host.h"

#include "app/core/host_channels.h"
#include "app/shell/look/system_appearance.h"
#include "app/shell/look/themes.h"
#include "caret_blink.h"
#include "companion_app.h"
#include "desktop_channel.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/engine_context.h"
#include "host_defaults.h"
#include "login_item.h"
#include "main_window.h"
#include "notifier.h"
#include "quit_protocol.h"
#include "secure_clipboard.h"
#include "storage_channel.h"
#include "tray_item.h"
#include "window_geometry.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUuid>
#include <cmath>

namespace oru::host {

namespace {

// Falls back to the primary screen when the window is null or has no screen. With no screen at all
// there is no value, so callers must handle that case.
std::optional<QRect> visibleFrame(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

QIcon trayImage()
{
    const QString path = QStringLiteral(":/assets/icons/oru_tray.png");
    if (QFile::exists(path)) {
        QIcon icon(path);
        // Marks the image as a plain shape that the system may colour to suit its own bar, where
        // the platform supports this.
        icon.setIsMask(true);
        return icon;
    }
    // A tray item without an image cannot be clicked at all on most desktops: draw a plain mark instead.
    QPixmap pixmap(36, 36);
    // At ratio 2 the 36 pixels make a canvas of 18 by 18 units. The circle runs from 3 to 15, and
    // its 2.5 pen reaches from 1.75 to 16.25, so nothing is cut off.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xff, 0xff, 0xff), 2.5));
    painter.drawEllipse(QRectF(3, 3, 12, 12));
    return QIcon(pixmap);
}

} // namespace

ShellHost::ShellHost(HostConfig config, EngineServices services, EntryPointTable entries,
                     HostDefaults& defaults, Notifier& notifier, QuitProtocol& quit, Hub& hub,
                     QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_services(std::move(services)),
      m_entries(std::move(entries)), m_defaults(defaults), m_notifier(notifier), m_quit(quit), m_hub(hub)
{
    // The callback below keeps its own share of the opener, so it doesn't depend on this object's
    // members.
    std::shared_ptr<Opener> opener = m_services.opener;
    m_loginItem = std::make_unique<LoginItem>(
        m_config.configHome, m_config.executable, [opener](const QString& folder) {
            if (opener)
                detach(opener->openUrl(QUrl::fromLocalFile(folder)), "host");
        });
    m_companion = std::make_unique<CompanionApp>(m_config.companionDesktopId, m_config.dataDirs);
}

void ShellHost::setSystemAppearance(SystemAppearance* appearance)
{
    // Without this the earlier source would go on triggering repaints after being replaced.
    if (m_systemAppearance)
        disconnect(m_systemAppearance, nullptr, this, nullptr);
    m_systemAppearance = appearance;
    if (appearance)
        connect(appearance, &SystemAppearance::darkChanged, this, &ShellHost::paintGlass);
    // The new source may differ from the old one, and no change signal comes for that.
    paintGlass();
}

void ShellHost::setTrayItem(std::unique_ptr<TrayItem> tray)
{
    m_tray = std::move(tray);
}

ShellHost::~ShellHost()
{
    // Another host may have taken the hub over by now; its registration must stay.
    if (m_hub.host() == this)
        m_hub.setHost(nullptr);
    // From here a termination request finds no App to ask and is answered with Now.
    m_quit.setDesktopChannel(nullptr);
    // The fallback captures this object, and the notifier is only borrowed, so the callback must
    // not stay behind.
    m_notifier.setFallback({});
    // Windows first: they hold the engines' views, which the engines delete on shutdown.
    for (auto& [kind, window] : m_popouts)
        window->disconnect(this);
    m_popouts.clear();
    m_quickPanel.reset();
    // Cuts the signals before the window goes, so that no handler runs on a host that is partly
    // taken down.
    if (m_mainWindow)
        m_mainWindow->disconnect(this);
    m_mainWindow.reset();
    // Every role leaves the hub while its engine still exists; only then are the engines
    // destroyed.
    for (auto& [role, engine] : m_engines)
        m_hub.detach(role);
    m_engines.clear();
}

void ShellHost::start(bool launchedAtLogin)
{
    m_hub.setHost(this);
    // A source given before start() is kept. The default one is a child of this object.
    if (!m_systemAppearance)
        setSystemAppearance(new PortalAppearance(this));
    applyAppearance();
    connect(&m_notifier, &Notifier::activated, this, &ShellHost::showMain);
    m_quit.setBringForward([this] { showMain(); });

    buildMain();
    buildTray();

    m_quickPanel = std::make_unique<QuickPanel>();
    m_quickPanel->setFixedSize(kQuickWidth, int(std::lround(m_quickHeight)));
    connect(m_quickPanel.get(), &QuickPanel::escapePressed, this, &ShellHost::hideQuick);
    // applyAppearance() ran before there were any windows, so the main window and the panel get
    // their colours here.
    paintGlass();
    // Our stand-in for the click monitors: a click in any other of our windows, or the application
    // losing the front, hides the panel.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationInactive)
            hideQuick();
    });

    m_caretBlink = std::make_unique<CaretBlink>(*m_services.clock, m_services.timings->caretBlinkFor);

    // Without a tray there is no other way to reach the app: never stay invisible. At login the window
    // waits for the desktop to say whether it has a tray (it answers in a bounded time); otherwise it
    // never waits for the tray.
    if (!launchedAtLogin || (!m_trayShown && m_tray->isKnown())) {
        showMainOnceViewPlaced();
    } else if (!m_trayShown) {
        // At login with the tray still undecided, m_trayShown is read again when the answer comes,
        // since followTray() may have installed the item by then. A login launch with the tray
        // already shown takes neither branch: no window opens and the tray is the way in.
        connect(
            m_tray.get(), &TrayItem::known, this,
            [this] {
                if (!m_trayShown)
                    showMainOnceViewPlaced();
            },
            Qt::SingleShotConnection);
    }
}

void ShellHost::showMainOnceViewPlaced()
{
    EngineContext* main = engine(QStringLiteral("main"));
    if (!main || main->isViewPlaced()) {
        showMain();
        return;
    }
    // Shared by the signal, the timer and showMain(), which clears it. Whichever shows the window
    // first turns the others into no-ops, so a window the user has since closed doesn't pop up
    // again.
    m_mainWaiting = true;
    // Queued: the window phase App sent before placing its view arrives first, so the window is shown at
    // its size.
    connect(
        main, &EngineContext::viewPlaced, this,
        [this] {
            if (m_mainWaiting)
                showMain();
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // A view that never comes still leaves a window to reach the app by.
    Timer::singleShot(*m_services.clock, m_services.timings->mainViewWait, this, [this] {
        if (m_mainWaiting)
            showMain();
    });
}

// Builds an engine in a fixed order: its services are registered, it joins the hub and is stored
// under its role, and only then does its entry point run, so the entry finds all of this in place.
// The returned pointer is borrowed from m_engines and ends when the role is replaced or torn down.
EngineContext* ShellHost::makeEngine(const QString& role, const QString& entry, bool main)
{
    auto engine = std::make_unique<EngineContext>(role);
    if (main) {
        m_services.registerMain(*engine);
        attachDesktopChannels(*engine);
    } else {
        m_services.registerThin(*engine);
    }
    m_hub.attach(*engine, role);
    EngineContext* raw = engine.get();
    // An earlier engine of this role is shut down explicitly, before the assignment below destroys
    // it.
    if (auto old = m_engines.find(role); old != m_engines.end())
        old->second->shutdown();
    m_engines[role] = std::move(engine);
    m_entries.run(entry, *raw);
    return raw;
}

// Sets up three channels in the same way: a pair is made, the engine takes one end, and the host
// sets a handler on the other and keeps it in a member. The host's end must be kept, as it would
// otherwise be destroyed when this method returns.
void ShellHost::attachDesktopChannels(EngineContext& engine)
{
    auto [hostEnd, engineEnd] = MethodChannel::createPair(QString::fromLatin1(channels::kDesktop));
    engine.attachChannel(std::move(engineEnd));
    m_desktop = std::make_unique<DesktopChannel>(
        m_quit, m_defaults, *m_loginItem, *m_companion,
        AppVersion{QCoreApplication::applicationVersion(), QStringLiteral(ORU_BUILD_NUMBER)});
    hostEnd->setHandler(
        [this](const MethodCall& call, const MethodReply& reply) { m_desktop->handle(call, reply); });
    m_desktopEnd = std::move(hostEnd);
    // The quit protocol holds this end through a QPointer, so it sees null if the end is
    // destroyed.
    m_quit.setDesktopChannel(m_desktopEnd.get());

    // The secure clipboard and storage channels come with the desktop channel, before the engine runs.
    if (!m_clipboard)
        m_clipboard = std::make_shared<SystemClipboard>();
    // Works on a reference to the clipboard in m_clipboard, which must therefore outlive it. A
    // clipboard that is already set is used as it is.
    m_secureClipboard =
        std::make_unique<SecureClipboardChannel>(*m_clipboard, *m_services.clock, *m_services.timings);
    auto [clipboardHost, clipboardEngine] =
        MethodChannel::createPair(QString::fromLatin1(channels::kSecureClipboard));
    engine.attachChannel(std::move(clipboardEngine));
    clipboardHost->setHandler(
        [this](const MethodCall& call, const MethodReply& reply) { m_secureClipboard->handle(call, reply); });
    m_clipboardEnd = std::move(clipboardHost);

    m_storage = std::make_unique<StorageChannel>(*m_services.clock);
    auto [storageHost, storageEngine] = MethodChannel::createPair(QString::fromLatin1(channels::kStorage));
    engine.attachChannel(std::move(storageEngine));
    storageHost->setHandler(
        [this](const MethodCall& call, const MethodReply& reply) { m_storage->handle(call, reply); });
    m_storageEnd = std::move(storageHost);
}

void ShellHost::buildMain()
{
    // The engine comes first because the window takes its root view as content.
    EngineContext* engine = makeEngine(QStringLiteral("main"), QString(), true);
    m_mainWindow = std::make_unique<MainWindow>();
    m_mainWindow->setContent(engine->rootView());
    connect(m_mainWindow.get(), &MainWindow::closedByUser, this,
            [this] { m_hub.send(QStringLiteral("main"), QStringLiteral("onMainClosed")); });
    // With no screen to centre on, the window is left unplaced.
    if (const auto visible = visibleFrame(nullptr)) {
        QRect frame(QPoint(), m_mainWindow->size());
        frame.moveCenter(visible->center());
        m_mainWindow->move(frame.topLeft());
    }
}

void ShellHost::buildTray()
{
    // A tray handed over through setTrayItem() is kept.
    if (!m_tray)
        m_tray = std::make_unique<SystemTrayItem>(*m_services.clock);
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setAccessibleName(QStringLiteral("Oru Server"));
    m_trayMenu->addAction(QStringLiteral("Open Oru Server"), this, &ShellHost::showMain);
    m_trayMenu->addSeparator();
    // Goes straight to the quit protocol, so App can still be asked before anything ends.
    m_trayMenu->addAction(QStringLiteral("Quit Oru Server…"), &m_quit, &QuitProtocol::requestTerminate);
    // The desktop opens this menu on a right click: the panel goes first.
    connect(m_trayMenu.get(), &QMenu::aboutToShow, this, &ShellHost::hideQuick);
    connect(m_tray.get(), &TrayItem::clicked, this, &ShellHost::trayClicked);
    // Where no notification service runs, notices show as the tray's balloon; a click on one acts as a
    // click on a notification.
    connect(m_tray.get(), &TrayItem::messageClicked, this, &ShellHost::showMain);
    // Returning false here, for instance with no tray on screen, makes the notifier write the
    // notice to its log.
    m_notifier.setFallback([this](const QString& title, const QString& body) {
        return m_tray && m_trayShown && m_tray->showMessage(title, body);
    });
    // Connected before the current state is read, so no change is missed in between; followTray()
    // ignores a repeated state.
    connect(m_tray.get(), &TrayItem::availabilityChanged, this, &ShellHost::followTray);
    followTray(m_tray->isAvailable());
}

void ShellHost::followTray(bool available)
{
    // Acts on changes alone, so a repeated report neither installs the item twice nor brings the
    // main window up again.
    if (available == m_trayShown)
        return;
    if (available) {
        m_tray->install(trayImage(), QStringLiteral("Oru Server"), m_trayMenu.get());
        m_trayShown = true;
        return;
    }
    // The way in went with the tray: the main window stands in, never nothing on screen.
    m_trayShown = false;
    m_tray->remove();
    hideQuick();
    if (m_mainWindow)
        showMain();
}

void ShellHost::showMain()
{
    m_mainWaiting = false;
    hideQuick();
    if (!m_mainWindow)
        return;
    // show() alone would leave a minimised window minimised.
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void ShellHost::hideQuick()
{
    // Many paths call this freely. Leaving early when nothing is visible means that onHidden goes
    // out once per hiding and the time kept for trayClicked() isn't moved forward.
    if (!m_quickPanel || !m_quickPanel->isVisible())
        return;
    m_quickPanel->hide();
    m_quickHiddenAt = m_services.clock->monotonicMs();
    m_hub.send(QStringLiteral("quick"), QStringLiteral("onHidden"));
}

void ShellHost::trayClicked()
{
    // A click on the tray item can first take the focus from the panel, which hides it, and then
    // arrive here, where it would open the panel again. With a guard of, say, 300 ms and a hiding
    // at 10000, a click at 10120 is ignored and one at 10400 opens the panel.
    if (m_quickPanel && !m_quickPanel->isVisible() && m_quickHiddenAt &&
        m_services.clock->monotonicMs() - *m_quickHiddenAt < m_services.timings->quickReopenGuard.count())
        return;
    toggleQuick();
}

void ShellHost::toggleQuick()
{
    // No tray to hang the panel from: the main window carries the same actions.
    if (!m_trayShown) {
        showMain();
        return;
    }
    if (!m_quickPanel)
        return;
    // A panel with opacity 0 is still waiting for its first frame and doesn't count as open. A
    // click at that point goes on below and shows it fully instead of hiding it.
    if (m_quickPanel->isVisible() && m_quickPanel->windowOpacity() > 0) {
        hideQuick();
        return;
    }
    positionQuick();
    if (m_quickMade) {
        m_quickPanel->setWindowOpacity(1.0);
        m_hub.send(QStringLiteral("quick"), QStringLiteral("onShown"));
    } else {
        // The engine is made once and kept. Later openings reuse its view and just tell it that it
        // is shown.
        EngineContext* engine = makeEngine(QStringLiteral("quick"), QStringLiteral("quickMenuMain"), false);
        m_quickPanel->setContent(engine->rootView());
        m_quickMade = true;
        m_quickWaiting = true;
        // Transparent rather than hidden, because a hidden window would not paint. firstFrame()
        // makes it visible.
        m_quickPanel->setWindowOpacity(0.0);
    }
    m_quickPanel->show();
    m_quickPanel->raise();
    m_quickPanel->activateWindow();
    // Keys go to the menu at once, as they would in a menu.
    if (QWidget* view = m_quickPanel->content())
        view->setFocus(Qt::PopupFocusReason);
    // Placed again after showing, as a window manager may pick its own spot when a window appears.
    positionQuick();
}

void ShellHost::positionQuick()
{
    if (!m_quickPanel)
        return;
    // Some trays never say where the item is: the pointer that just clicked it is the next best place.
    const QRect item = m_tray ? m_tray->geometry() : QRect();
    const QRect anchor = item.isValid() && !item.isEmpty() ? item : QRect(QCursor::pos(), QSize(1, 1));
    std::vector<ScreenArea> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    // The height is App's last report, rounded to whole pixels. The same size goes into the
    // position below, so the two agree.
    const QSize size(kQuickWidth, int(std::lround(m_quickHeight)));
    m_quickPanel->setFixedSize(size);
    m_quickPanel->move(quickPanelPosition(anchor, size, screens));
}

bool ShellHost::eventFilter(QObject* watched, QEvent* event)
{
    // Qt's own windows (file windows, message boxes) take the application's palette, not their parent's:
    // give them the appearance's as they show.
    if (event->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
            dialog->setPalette(appearancePalette());
    // The filter sits on the application and sees the events of all its objects, so it stops here
    // whenever there is no panel to close.
    if (!m_quickPanel || !m_quickPanel->isVisible())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        m_quickPanel->isActiveWindow()) {
        // Escape closes the panel before the quick menu's engine sees the key.
        hideQuick();
        // Returning true swallows the key. The other paths return the base result, so their events
        // go on as usual.
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // Qt also delivers a press to the native window object, which is no widget. The cast gives
        // null there, and the press is judged when it reaches a widget.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != m_quickPanel.get())
            hideQuick(); // the click still goes on to its own window
    }
    return QObject::eventFilter(watched, event);
}

void ShellHost::setPhase(const QString& phase)
{
    if (!m_mainWindow)
        return;
    // App may repeat a phase; laying out again would do nothing but move windows.
    if (phase == m_phase && !m_mainWindow->size().isEmpty())
        return;
    m_phase = phase;
    const QSize size(kMainWidth, phaseContentHeight(phase));
    // Worked out from the old geometry, so it has to come before setFixedSize(), which changes the
    // window's size.
    const QRect geometry = phaseGeometry(m_mainWindow->geometry(), size, visibleFrame(m_mainWindow.get()));
    m_mainWindow->setFixedSize(size);
    m_mainWindow->setGeometry(geometry);
    // The pop-outs are lined up with the main window's frame, so they follow when it changes.
    layoutPopouts();
}

PopoutWindow* ShellHost::popout(const QString& kind) const
{
    const auto it = m_popouts.find(kind);
    return it == m_popouts.end() ? nullptr : it->second.get();
}

EngineContext* ShellHost::engine(const QString& role) const
{
    const auto it = m_engines.find(role);
    return it == m_engines.end() ? nullptr : it->second.get();
}

void ShellHost::openPopout(const QString& kind)
{
    // There is one window per kind: asking again brings the open one to the front.
    if (PopoutWindow* open = popout(kind)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    const QString role = QStringLiteral("popout:") + kind;
    EngineContext* engine = makeEngine(role, QStringLiteral("popoutMain"), false);
    auto window = std::make_unique<PopoutWindow>(kind);
    window->setContent(engine->rootView());
    connect(window.get(), &PopoutWindow::closing, this, &ShellHost::teardownPopout);
    // paintGlass() reaches only windows already in m_popouts, so a new one gets its colours by
    // hand.
    window->setDark(darkAppearance());
    PopoutWindow* raw = window.get();
    // Stored before the layout, which walks m_popouts. The raw pointer stays valid because the map
    // now owns the window.
    m_popouts[kind] = std::move(window);
    layoutPopouts();
    // Shown transparent so that it can draw; firstFrame() reveals it under its "popout:" role.
    raw->setWindowOpacity(0.0);
    raw->show();
    raw->raise();
    raw->activateWindow();
}

void ShellHost::closePopouts()
{
    // close() leads to teardownPopout(), which erases from m_popouts. Walking the map itself would
    // leave the loop on an erased entry, so the kinds are copied and each one is looked up again.
    std::vector<QString> kinds;
    for (const auto& [kind, window] : m_popouts)
        kinds.push_back(kind);
    for (const QString& kind : kinds) {
        if (PopoutWindow* window = popout(kind))
            window->close();
    }
}

void ShellHost::teardownPopout(const QString& kind)
{
    const auto it = m_popouts.find(kind);
    if (it == m_popouts.end())
        return;
    // Taken out of the map first, so a second call for this kind finds nothing and returns. The
    // window must still live to the end of this method, because kind can refer to the window's own
    // m_kind when the call comes from its closing signal.
    std::unique_ptr<PopoutWindow> window = std::move(it->second);
    m_popouts.erase(it);
    const QString role = QStringLiteral("popout:") + kind;
    window->disconnect(this);
    window->hide();
    m_hub.detach(role);
    if (auto engine = m_engines.find(role); engine != m_engines.end()) {
        // The engine leaves the map before its shutdown, so anything that looks the role up
        // meanwhile finds no engine that is on its way out.
        std::unique_ptr<EngineContext> gone = std::move(engine->second);
        m_engines.erase(engine);
        gone->shutdown();
    }
    // We may be inside the window's own close handling.
    window.release()->deleteLater();
}

void ShellHost::layoutPopouts()
{
    if (!m_mainWindow || m_popouts.empty())
        return;
    // Frames, not contents: the gaps are between the windows as the user sees them.
    const QRect main = m_mainWindow->frameGeometry();
    std::vector<int> widths;
    for (const auto& [kind, window] : m_popouts)
        widths.push_back(window->frameGeometry().width());
    const std::vector<int> lefts = popoutLefts(main, visibleFrame(m_mainWindow.get()), widths);
    // Both loops walk the unchanged map in the same order, so lefts[i] belongs to the window that
    // gave widths[i]. popoutLefts() has to return one entry for each width.
    size_t i = 0;
    for (auto& [kind, window] : m_popouts)
        window->move(lefts[i++], main.y());
}

void ShellHost::openSettings()
{
    showMain();
    m_hub.send(QStringLiteral("main"), QStringLiteral("onOpenSettings"));
}

void ShellHost::applyAppearance()
{
    const QString mode = m_defaults.text(QStringLiteral("OruAppearance")).value_or(QStringLiteral("system"));
    // An unknown stored value counts as "system": "blue" becomes "system", while "dark" stays as
    // it is.
    m_appliedAppearance =
        mode == QLatin1String("light") || mode == QLatin1String("dark") ? mode : QStringLiteral("system");
    // App's own views follow the view model's appearance in every engine; the glass behind them is ours.
    paintGlass();
}

bool ShellHost::darkAppearance() const
{
    // With no source of the system's appearance, "system" means light.
    if (m_appliedAppearance == QLatin1String("system"))
        return m_systemAppearance && m_systemAppearance->isDark();
    return m_appliedAppearance == QLatin1String("dark");
}

QPalette ShellHost::appearancePalette() const
{
    // Not the clear theme of the glass windows: these windows draw their own ground.
    return (darkAppearance() ? oruDarkTheme() : oruLightTheme()).palette();
}

void ShellHost::paintGlass()
{
    const bool dark = darkAppearance();
    // Dialogs already on screen are repainted here; those opened later get their palette in
    // eventFilter() as they show.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(window) && window->isVisible())
            window->setPalette(appearancePalette());
    if (m_mainWindow)
        m_mainWindow->setDark(dark);
    if (m_quickPanel)
        m_quickPanel->setDark(dark);
    for (auto& [kind, window] : m_popouts)
        window->setDark(dark);
}

void ShellHost::firstFrame(const QString& role)
{
    if (role == QLatin1String("quick")) {
        // The flag limits this to the first frame after the engine was made, so a later one
        // doesn't touch the opacity.
        if (m_quickWaiting && m_quickPanel) {
            m_quickWaiting = false;
            m_quickPanel->setWindowOpacity(1.0);
        }
    } else if (role.startsWith(QLatin1String("popout:"))) {
        // "popout:" has 7 characters, so "popout:activity" gives the kind "activity". A window
        // closed in the meantime is simply not found.
        if (PopoutWindow* window = popout(role.mid(7)))
            window->setWindowOpacity(1.0);
    }
}

// Carries out one command from the engine whose role is in `from`, and replies once on every path.
// Missing arguments or ones of the wrong type count as absent: they get a default or leave the
// setting alone.
void ShellHost::window(const QString& from, const Value& args, const MethodReply& reply)
{
    const QString cmd = textIfString(member(args, "cmd")).value_or(QString());
    const Value& arg = args;
    auto text = [&arg](const char* key) { return textIfString(member(arg, key)); };
    // Takes real booleans only: 1 or "true" gives nothing, so the stored setting is not changed.
    auto flag = [&arg](const char* key) -> std::optional<bool> {
        const Value& v = member(arg, key);
        return v.is_boolean() ? std::optional<bool>(v.get<bool>()) : std::nullopt;
    };

    if (cmd == QLatin1String("showMain")) {
        showMain();
        reply.success();
    } else if (cmd == QLatin1String("hideQuick")) {
        hideQuick();
        reply.success();
    } else if (cmd == QLatin1String("phase")) {
        setPhase(text("phase").value_or(QStringLiteral("signin")));
        reply.success();
    } else if (cmd == QLatin1String("openPopout")) {
        openPopout(text("kind").value_or(QStringLiteral("activity")));
        reply.success();
    } else if (cmd == QLatin1String("closePopouts")) {
        closePopouts();
        reply.success();
    } else if (cmd == QLatin1String("closeSelf")) {
        if (from.startsWith(QLatin1String("popout:"))) {
            if (PopoutWindow* window = popout(from.mid(7)))
                window->close();
        }
        if (from == QLatin1String("quick"))
            hideQuick();
        reply.success();
    } else if (cmd == QLatin1String("quickHeight")) {
        const Value& v = member(args, "height");
        if (v.is_number()) {
            const double height = v.get<double>();
            // Ignores changes of up to half a pixel, so rounding noise doesn't move the panel:
            // from 320.0, a report of 320.4 is dropped and 321.0 is taken. For a hidden panel the
            // height is just kept, and positionQuick() uses it at the next opening.
            if (std::abs(height - m_quickHeight) > 0.5) {
                m_quickHeight = height;
                if (m_quickPanel && m_quickPanel->isVisible())
                    positionQuick();
            }
        }
        reply.success();
    } else if (cmd == QLatin1String("dock")) {
        // There is no Dock here: the setting is kept and answered.
        if (const auto on = flag("on"))
            m_defaults.setValue(QStringLiteral("OruShowInDock"), *on);
        // The answer is read back from the settings, so a call without "on" works as a query. The
        // "appearance" and "notify" commands do the same.
        reply.success(m_defaults.flag(QStringLiteral("OruShowInDock")).value_or(false));
    } else if (cmd == QLatin1String("appearance")) {
        if (const auto mode = text("mode")) {
            m_defaults.setValue(QStringLiteral("OruAppearance"), toStd(*mode));
            applyAppearance();
        }
        reply.success(
            toStd(m_defaults.text(QStringLiteral("OruAppearance")).value_or(QStringLiteral("system"))));
    } else if (cmd == QLatin1String("notify")) {
        if (const auto on = flag("on"))
            m_defaults.setValue(QStringLiteral("OruNotify"), *on);
        reply.success(m_notifier.enabled());
    } else if (cmd == QLatin1String("post")) {
        // A notice without an id gets a fresh one, so it stands alone and replaces no other.
        const QString id = text("id").value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_notifier.post(id, text("title").value_or(QStringLiteral("Oru Server")),
                        text("body").value_or(QString()));
        reply.success();
    } else if (cmd == QLatin1String("quit")) {
        // The reply goes first and the request runs on a later turn of the event loop, since it
        // may end the process.
        reply.success();
        QMetaObject::invokeMethod(&m_quit, &QuitProtocol::requestTerminate, Qt::QueuedConnection);
    } else {
        reply.notImplemented();
    }
}

} // namespace oru::host
