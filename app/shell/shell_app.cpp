/*
 * Assembles the top widget of the app around a given home widget. forEngine() takes the clock,
 * timings and activity relay from the engine, creating fallbacks where they are absent, and the
 * constructor wires them to the theme, overlay and activity reporter. Two inputs then drive the
 * theme: the hub's view model through followViewModel(), and the system's dark setting through a
 * direct connection.
 */
#include "shell_app.h"

#include "app/core/hub_client.h"
#include "app/shell/overlay_layer.h"
#include "app/shell/page_storage.h"
#include "app/shell/shell_environment.h"
#include "app/shell/shell_theme.h"
#include "app/shell/system_appearance.h"
#include "engine/detach.h"
#include "engine/engine_context.h"

#include <QLocale>
#include <QVBoxLayout>

namespace oru {

namespace {
constexpr const char* kShellProperty = "oruShellApp";

// What an engine without the host's services falls back on.
struct ShellDefaults {
    SystemClock clock;
    Timings timings;
};
} // namespace

ShellApp::ShellApp(ShellAppOptions options, Clock& clock, const Timings& timings, ActivityRelay& relay,
                   QWidget* parent)
    : QWidget(parent), m_hub(options.hub), m_home(options.home)
{
    setObjectName(QStringLiteral("oruShellApp"));
    setWindowTitle(options.title);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The shell stores a pointer to itself under this key, which of() looks for while walking up
    // the parents of a widget.
    setProperty(kShellProperty, QVariant::fromValue<QObject*>(this));
    // Dialogs cover the shell, inside it, so they take its theme and environment.
    setProperty("oruModalHost", true);

    m_appearance = options.appearance ? options.appearance : new PortalAppearance(this);
    m_environment = new ShellEnvironment(this, timings);
    // The appearance must exist by now, since the theme starts from its current dark state; the
    // connection below delivers only later changes.
    m_theme = new ShellTheme(this, timings, m_appearance->isDark());
    m_storage = new PageStorage(this);
    OverlayLayer::install(this, clock, timings);
    connect(m_appearance, &SystemAppearance::darkChanged, m_theme, &ShellTheme::setSystemDark);

    m_reporter = new ActivityReporter(m_home, clock, timings, relay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_reporter);

    if (m_hub)
        connect(m_hub, &HubClient::viewModelChanged, this, &ShellApp::followViewModel);
    // The signal reports only changes, so the current view model is applied once by hand. Without
    // a hub this sets an empty object.
    followViewModel();
    // The first appearance is there at once; only later changes blend.
    m_theme->finishAnimation();
}

ShellApp::~ShellApp() = default;

ShellApp* ShellApp::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kShellProperty);
        if (v.isValid())
            if (auto* app = qobject_cast<ShellApp*>(v.value<QObject*>()))
                return app;
    }
    return nullptr;
}

void ShellApp::followViewModel()
{
    m_theme->setViewModel(m_hub ? m_hub->viewModel() : Value::object());
}

// One relay serves an engine: the first call creates and registers it, and later calls return the
// same one.
ActivityRelay& ShellApp::relayOf(EngineContext& engine)
{
    if (auto* relay = engine.service<ActivityRelay>())
        return *relay;
    auto relay = std::make_shared<ActivityRelay>();
    // The relay's callbacks may run after the hub is gone; the guarded pointer then reads as null,
    // giving an empty role and sending no intent.
    QPointer<HubClient> hub = &HubClient::of(engine);
    relay->setHub([hub] { return hub ? hub->role() : QString(); },
                  [hub] {
                      if (hub)
                          detach(hub->intent(QStringLiteral("activity")), "shell");
                  });
    engine.setService<ActivityRelay>(relay);
    return *relay;
}

namespace {
// The fallbacks are stored in the engine because callers receive references to them, which a local
// object could not outlive.
ShellDefaults& defaultsOf(EngineContext& engine)
{
    if (!engine.service<ShellDefaults>())
        engine.setService<ShellDefaults>(std::make_shared<ShellDefaults>());
    return *engine.service<ShellDefaults>();
}
} // namespace

Clock& ShellApp::clockOf(EngineContext& engine)
{
    Clock* clock = engine.service<Clock>();
    return clock ? *clock : defaultsOf(engine).clock;
}

const Timings& ShellApp::timingsOf(EngineContext& engine)
{
    const Timings* timings = engine.service<Timings>();
    return timings ? *timings : defaultsOf(engine).timings;
}

// The shell is returned without a parent, so the caller has to own it.
ShellApp* ShellApp::forEngine(EngineContext& engine, const QString& title, QWidget* home)
{
    ShellAppOptions options{.title = title, .home = home, .hub = &HubClient::of(engine)};
    return new ShellApp(std::move(options), clockOf(engine), timingsOf(engine), relayOf(engine));
}

} // namespace oru
