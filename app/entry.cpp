#include "entry.h"

#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_services.h"
#include "app/core/desktop_state.h"
#include "app/core/host_channels.h"
#include "app/core/hub_client.h"
#include "app/core/oru_updater.h"
#include "app/shell/frame/activity_reporter.h"
#include "app/windows/popout_window.h"
#include "app/windows/quick_menu.h"
#include "app/windows/shell_main_app.h"
#include "engine/detach.h"
#include "engine/engine_context.h"
#include "engine/lifetime.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {

// The root view every entry point gives the host at once; the real view goes into it once the engine
// knows its role. Its background stays transparent so the window's backdrop shows through.
QWidget* makeRoot(EngineContext& engine, const QString& title)
{
    auto* root = new QWidget;
    root->setWindowTitle(title);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    engine.setRootView(root);
    return root;
}

void showView(EngineContext& engine, QWidget* view)
{
    QWidget* root = engine.rootView();
    if (!root) {
        delete view;
        return;
    }
    root->layout()->addWidget(view);
    engine.markViewPlaced(view);
}

// Until the windows of each role exist, a plain placeholder.
QWidget* placeholder(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Pointer and key activity of this engine's windows: the main engine's goes to its own callback (set by the
// shell bridge), every other engine's to the main engine as the intent "activity".
void relayActivity(EngineContext& engine, HubClient& hub)
{
    QPointer<HubClient> client(&hub);
    ActivityRelay::of(engine).setHub([client] { return client ? client->role() : QString(); },
                                     [client] {
                                         if (client)
                                             detach(client->intent(QStringLiteral("activity")), "shell");
                                     });
}

// Says hello to the host; false when the engine closed meanwhile.
QCoro::Task<bool> connectHub(EngineContext& engine)
{
    auto connecting = awaitFor(&engine, HubClient::of(engine).connect());
    co_return co_await std::move(connecting);
}

QCoro::Task<> runShellMain(QPointer<EngineContext> engine)
{
    auto connecting = connectHub(*engine);
    if (!co_await std::move(connecting))
        co_return;
    HubClient& hub = HubClient::of(*engine);
    relayActivity(*engine, hub);
    // The desktop services must be on the engine before the desktop state is made: it takes its helpers from
    // there. The bridge starts before initialisation, so the very first phase change is already published.
    // Only an engine the host gave server settings runs the server; a bare engine shows its views alone.
    if (const ServerSettings* server = engine->service<ServerSettings>()) {
        DesktopServices::install(*engine);
        DesktopState& desktop = DesktopState::install(*engine, *server);
        ShellBridge& bridge = ShellBridge::install(*engine, desktop, hub);
        bridge.start();
        showView(*engine, ShellMainApp::forEngine(*engine, bridge));
        // The view is placed first and the window asked for: the desktop's start (the first start's writes,
        // the server's probe) runs a turn later, while the window is being put on the screen.
        QPointer<OruUpdater> updater(&OruUpdater::of(*engine));
        QMetaObject::invokeMethod(
            &desktop,
            [&desktop, updater] {
                detachFor(desktop.life(), desktop.initialize(), "desktop");
                if (updater)
                    detachFor(updater.data(), updater->init(), "updater");
            },
            Qt::QueuedConnection);
        co_return;
    } else if (MethodChannel* desktop = engine->channel(QStringLiteral("oru/desktop"))) {
        // With no server to stop, a quit request may go ahead at once.
        desktop->setHandler([desktop](const MethodCall& call, const MethodReply& reply) {
            reply.success();
            if (call.method == QLatin1String("onQuitRequested") ||
                call.method == QLatin1String("onUpdateQuit"))
                desktop->send(call.method == QLatin1String("onUpdateQuit") ? QStringLiteral("finishTerminate")
                                                                           : QStringLiteral("performQuit"));
        });
    }
    showView(*engine, placeholder(QStringLiteral("Oru Server")));
}

QCoro::Task<> runQuickMenu(QPointer<EngineContext> engine)
{
    auto connecting = connectHub(*engine);
    if (!co_await std::move(connecting))
        co_return;
    if (!engine->rootView())
        co_return;
    HubClient& hub = HubClient::of(*engine);
    relayActivity(*engine, hub);
    QWidget* root = engine->rootView();
    mountInShell(*engine, hub, root, QuickMenu::forHub(hub, engineClock(*engine)));
}

QCoro::Task<> runPopout(QPointer<EngineContext> engine)
{
    auto connecting = connectHub(*engine);
    if (!co_await std::move(connecting) || !engine->rootView())
        co_return;
    HubClient& hub = HubClient::of(*engine);
    relayActivity(*engine, hub);
    QWidget* root = engine->rootView();
    const QString kind = popoutKind(hub.role());
    root->setWindowTitle(popoutTitle(kind));
    auto* window = new PopoutWindow(kind, hubRequestFor(hub), engineClock(*engine), engineTimings(*engine));
    mountInShell(*engine, hub, root, window);
}

} // namespace

void appMain(EngineContext& engine)
{
    makeRoot(engine, QStringLiteral("Oru Server"));
    detachFor(&engine, runShellMain(&engine), "shell");
}

void quickMenuMain(EngineContext& engine)
{
    makeRoot(engine, QStringLiteral("Oru Server"));
    detachFor(&engine, runQuickMenu(&engine), "shell");
}

void popoutMain(EngineContext& engine)
{
    makeRoot(engine, popoutTitle(popoutKind(engine.role())));
    detachFor(&engine, runPopout(&engine), "shell");
}

EntryPointTable appEntryPoints()
{
    EntryPointTable table;
    table.add(QStringLiteral("main"), &appMain);
    table.add(QStringLiteral("quickMenuMain"), &quickMenuMain);
    table.add(QStringLiteral("popoutMain"), &popoutMain);
    return table;
}

} // namespace oru
