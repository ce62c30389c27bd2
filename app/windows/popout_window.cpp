#include "popout_window.h"

#include "app/core/hub_client.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/frame/activity_reporter.h"
#include "app/shell/frame/shell_app.h"
#include "app/shell/frame/shell_environment.h"
#include "app/shell/glass/glass_paint.h"
#include "app/shell/glass/overlay_layer.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/look/shell_theme.h"
#include "app/shell/look/system_appearance.h"
#include "app/windows/activity_view.h"
#include "app/windows/popout_parts.h"
#include "app/windows/troubleshooting_view.h"
#include "engine/detach.h"
#include "engine/engine_context.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

namespace oru {

QString popoutKind(const QString& role)
{
    QString kind = role;
    const qsizetype at = kind.indexOf(QLatin1String("popout:"));
    if (at >= 0)
        kind.remove(at, 7);
    return kind;
}

QString popoutTitle(const QString& kind)
{
    return kind == QLatin1String("activity") ? QStringLiteral("Activity") : QStringLiteral("Troubleshooting");
}

PopoutWindow::PopoutWindow(const QString& kind, PopoutRequest request, Clock& clock, const Timings& timings,
                           QWidget* parent)
    : QWidget(parent), m_kind(kind)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The window manager draws the title bar and its buttons above the content here, so the header needs no
    // room left for them.
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 20, 12);
    row->setSpacing(10);
    row->addWidget(new OruAppIcon(28, 7, false), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    const Look look(false);
    auto* title = new OruText(popoutTitle(kind), look.serif(21, {.role = ColorRole::Text}));
    title->setWrap(false);
    markAsHeading(title);
    titles->addWidget(title);
    auto* product = new OruText(QStringLiteral("Oru Server"), look.ui(12, {.role = ColorRole::Sub}));
    product->setWrap(false);
    titles->addWidget(product);
    row->addLayout(titles, 1);
    layout->addWidget(header);

    if (kind == QLatin1String("activity"))
        m_view = new ActivityView(std::move(request), clock, timings);
    else
        m_view = new TroubleshootingView(std::move(request), clock, timings);
    layout->addWidget(m_view, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Activity is reported by the shell's one reporter round this window (mountInShell).
    outer->addWidget(new GlassPaint(column));
}

Clock& engineClock(EngineContext& engine)
{
    return engine.require<Clock>();
}

Timings engineTimings(const EngineContext& engine)
{
    return engine.require<Timings>();
}

// Stands in for the common app shell until every engine runs in it: swap this one function for it.
void mountInShell(EngineContext& engine, HubClient& hub, QWidget* root, QWidget* home,
                  SystemAppearance* appearance)
{
    const Timings timings = engineTimings(engine);
    Clock& clock = engineClock(engine);
    // Dialogs and menus of this engine open over its own root, not the host's window around it.
    root->setProperty("oruModalHost", true);
    installShellKeys(root);
    new ShellEnvironment(root, timings);
    // The desktop's appearance as the main window follows it, changes included; the view model's choice wins.
    if (!appearance)
        appearance = new PortalAppearance(root);
    auto* theme = new ShellTheme(root, timings, appearance->isDark());
    QObject::connect(appearance, &SystemAppearance::darkChanged, theme, &ShellTheme::setSystemDark);
    theme->setViewModel(hub.viewModel());
    QObject::connect(&hub, &HubClient::viewModelChanged, theme, [theme, client = QPointer<HubClient>(&hub)] {
        if (client)
            theme->setViewModel(client->viewModel());
    });
    OverlayLayer::install(root, clock, timings);
    auto* reporter = new ActivityReporter(home, clock, timings, ActivityRelay::of(engine));
    root->layout()->addWidget(reporter);
    engine.markViewPlaced(reporter);
}

} // namespace oru
