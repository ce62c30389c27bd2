/*
 * Puts the main window inside the app shell and ties both to the desktop state. The constructor
 * stores the state as a property on the root widget, where stateOf() finds it by walking up the
 * parents, and installs the callbacks for activity and quitting. These callbacks hold QPointers,
 * so one that runs after its target is destroyed finds null instead of a dead object.
 */
#include "shell_main_app.h"

#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/core/hub_client.h"
#include "app/core/secure_clipboard.h"
#include "app/shell/frame/shell_app.h"
#include "app/shell/glass/glass_modal.h"
#include "app/windows/main_window.h"
#include "app/windows/quit_dialogs.h"
#include "engine/engine_context.h"

#include <QVBoxLayout>

namespace oru {

namespace {
// The constructor writes this property and stateOf() reads it, so both must use the same name.
constexpr const char* kStateProperty = "oruDesktopState";

// Without the shell on screen there is nobody to ask: the quit goes ahead.
QCoro::Task<bool> confirmQuitIn(QPointer<ShellApp> shell)
{
    if (!shell)
        co_return true;
    auto asking = confirmQuitDialog(shell);
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}
} // namespace

ShellMainApp::ShellMainApp(ShellBridge& bridge, Clock& clock, const Timings& timings, ActivityRelay& relay,
                           SystemAppearance* appearance, QWidget* parent)
    : QWidget(parent), m_bridge(bridge)
{
    DesktopState& state = bridge.state();
    // Stored as a plain QObject pointer, the type stateOf() takes out again before casting it back
    // to DesktopState.
    setProperty(kStateProperty, QVariant::fromValue<QObject*>(&state));
    m_main = new MainWindow(bridge, clock);
    m_shell = new ShellApp({.title = QStringLiteral("Oru Server"),
                            .home = m_main,
                            .hub = &bridge.hub(),
                            .appearance = appearance},
                           clock, timings, relay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    setWindowTitle(QStringLiteral("Oru Server"));

    // Activity in the main window counts for the idle lock (the state only notes it while unlocked).
    QPointer<DesktopState> target(&state);
    relay.setCallback([target] {
        if (target)
            target->noteActivity();
    });
    QPointer<ShellApp> shell(m_shell);
    state.confirmQuitHook = [shell] { return confirmQuitIn(shell); };
    QPointer<ShellMainApp> self(this);
    state.showStoppingHook = [self] {
        // A repeated call while the dialog is up opens no second one. m_stopping turns null when
        // the modal is destroyed, so a later call could show it again.
        if (self && self->m_shell && !self->m_stopping)
            self->m_stopping = showStoppingDialog(self->m_shell);
    };
}

// Takes the clock, timings and relay from the engine. The widget is returned without a parent, so
// the caller has to give it an owner.
ShellMainApp* ShellMainApp::forEngine(EngineContext& engine, ShellBridge& bridge)
{
    auto* app = new ShellMainApp(bridge, ShellApp::clockOf(engine), ShellApp::timingsOf(engine),
                                 ShellApp::relayOf(engine));
    QPointer<EngineContext> context(&engine);
    // The clipboard is looked up at each use rather than stored, and the answer is null once the
    // engine context is gone.
    app->mainWindow()->setSecureClipboard(
        [context]() -> SecureClipboard* { return context ? &SecureClipboard::of(*context) : nullptr; });
    return app;
}

// Starts at the widget itself and climbs to the nearest ancestor that carries the state. The
// result is null for a null widget or for one not yet placed below a ShellMainApp.
DesktopState* ShellMainApp::stateOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kStateProperty);
        if (v.isValid())
            if (auto* state = qobject_cast<DesktopState*>(v.value<QObject*>()))
                return state;
    }
    return nullptr;
}

} // namespace oru
