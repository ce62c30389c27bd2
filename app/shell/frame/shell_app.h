#pragma once

#include "app/shell/frame/activity_reporter.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QPointer>
#include <QWidget>

namespace oru {

class EngineContext;
class HubClient;
class PageStorage;
class ShellEnvironment;
class ShellTheme;
class SystemAppearance;

struct ShellAppOptions {
    QString title;
    QWidget* home = nullptr;
    // Whose view model forces light or dark; none: the system's appearance alone.
    HubClient* hub = nullptr;
    // The desktop's appearance; none: the freedesktop setting, made here.
    SystemAppearance* appearance = nullptr;
};

// The shell every engine runs its content in: the light and dark themes (forced by the view model's
// "appearance", else the system's), US English, the toast layer, the activity reporter round the home view,
// and the per-key storage of view values for the engine's whole run. Dialogs open over it.
class ShellApp : public QWidget {
    Q_OBJECT
public:
    ShellApp(ShellAppOptions options, Clock& clock, const Timings& timings, ActivityRelay& relay,
             QWidget* parent = nullptr);
    ~ShellApp() override;

    // The shell of an engine, from its services (clock, timings, hub client, activity relay).
    static ShellApp* forEngine(EngineContext& engine, const QString& title, QWidget* home);
    // The engine's clock and timings, or defaults kept on the engine when the host gave none.
    static Clock& clockOf(EngineContext& engine);
    static const Timings& timingsOf(EngineContext& engine);
    // The engine's one activity relay, wired to its hub client on first use.
    static ActivityRelay& relayOf(EngineContext& engine);

    // The shell that `widget` is in, if any.
    static ShellApp* of(const QWidget* widget);

    QWidget* home() const { return m_home; }
    ShellTheme* theme() const { return m_theme; }
    ShellEnvironment* environment() const { return m_environment; }
    PageStorage& storage() const { return *m_storage; }
    ActivityReporter* reporter() const { return m_reporter; }
    SystemAppearance* appearance() const { return m_appearance; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void followViewModel();

    QPointer<HubClient> m_hub;
    SystemAppearance* m_appearance;
    ShellEnvironment* m_environment;
    ShellTheme* m_theme;
    PageStorage* m_storage;
    ActivityReporter* m_reporter;
    QWidget* m_home;
};

// The keys as the shell has them, for an engine's root that is not a ShellApp (the quick menu, a pop-out):
// Return presses a focused push button, keyboard focus rings standard buttons, and whether a key or the
// pointer came last is noted on `root`, so focus the app gives, there or in another window a key there
// opened, is ringed only after a key.
void installShellKeys(QWidget* root);

} // namespace oru
