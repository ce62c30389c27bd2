#pragma once

#include "app/shell/glass/glass_modal.h"

#include <QPointer>
#include <QWidget>

namespace oru {

class ActivityRelay;
class Clock;
class DesktopState;
class EngineContext;

class MainWindow;
class ShellApp;
class ShellBridge;
class SystemAppearance;
struct Timings;

// The main engine's root: the app shell titled "Oru Server" around the main window. It hands the desktop
// state to every view below it and answers the desktop state's quit questions with its two dialogs.
class ShellMainApp : public QWidget {
    Q_OBJECT
public:
    ShellMainApp(ShellBridge& bridge, Clock& clock, const Timings& timings, ActivityRelay& relay,
                 SystemAppearance* appearance = nullptr, QWidget* parent = nullptr);

    static ShellMainApp* forEngine(EngineContext& engine, ShellBridge& bridge);

    // The desktop state of the main window that `widget` is in (the setup flows look it up here).
    static DesktopState* stateOf(const QWidget* widget);

    ShellApp* shell() const { return m_shell; }
    MainWindow* mainWindow() const { return m_main; }
    GlassModal* stoppingDialog() const { return m_stopping; }

private:
    ShellBridge& m_bridge;
    ShellApp* m_shell;
    MainWindow* m_main;
    QPointer<GlassModal> m_stopping;
};

} // namespace oru
