#include "shell_app.h"

#include "app/core/hub_client.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/frame/page_storage.h"
#include "app/shell/frame/shell_environment.h"
#include "app/shell/glass/overlay_layer.h"
#include "app/shell/look/shell_theme.h"
#include "app/shell/look/system_appearance.h"
#include "engine/detach.h"
#include "engine/engine_context.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace oru {

namespace {
constexpr const char* kShellProperty = "oruShellApp";

// The standard buttons and boxes in the shell behave as the kit's: Return and Enter press the focused push
// button, as Space does (outside a QDialog Qt leaves them alone), and keyboard focus shows the accent ring.
// It also notes whether the person's last press was a key or the pointer's.
class StandardControlKeys : public QObject {
public:
    explicit StandardControlKeys(QWidget* shell) : QObject(shell), m_shell(shell)
    {
        qApp->installEventFilter(this);
    }
    ~StandardControlKeys() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            auto* control = qobject_cast<QAbstractButton*>(watched);
            if (!control || !m_shell->isAncestorOf(control))
                return false;
            FocusRing* ring = FocusRing::attach(control, qobject_cast<QCheckBox*>(control) ? 5 : 12);
            if (ring && FocusRing::showsFor(control, static_cast<QFocusEvent*>(event)->reason()))
                ring->showRound();
            return false;
        }
        // Which came last, a key or the pointer, decides whether focus the app gives shows its ring.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
            auto* target = qobject_cast<QWidget*>(watched);
            const bool pointer = event->type() == QEvent::MouseButtonPress;
            if (target && (target == m_shell || m_shell->isAncestorOf(target)) &&
                m_shell->property(kPointerLastProperty).toBool() != pointer)
                m_shell->setProperty(kPointerLastProperty, pointer);
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!button || button->autoDefault() || button->isDefault() ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
            (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !m_shell->isAncestorOf(button))
            return false;
        if (!key->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }

private:
    QWidget* m_shell;
};
} // namespace

ShellApp::ShellApp(ShellAppOptions options, Clock& clock, const Timings& timings, ActivityRelay& relay,
                   QWidget* parent)
    : QWidget(parent), m_hub(options.hub), m_home(options.home)
{
    setObjectName(QStringLiteral("oruShellApp"));
    setWindowTitle(options.title);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setProperty(kShellProperty, QVariant::fromValue<QObject*>(this));
    // Dialogs cover the shell, inside it, so they take its theme and environment.
    setProperty("oruModalHost", true);

    m_appearance = options.appearance ? options.appearance : new PortalAppearance(this);
    m_environment = new ShellEnvironment(this, timings);
    m_theme = new ShellTheme(this, timings, m_appearance->isDark());
    m_storage = new PageStorage(this);
    OverlayLayer::install(this, clock, timings);
    installShellKeys(this);
    connect(m_appearance, &SystemAppearance::darkChanged, m_theme, &ShellTheme::setSystemDark);

    m_reporter = new ActivityReporter(m_home, clock, timings, relay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_reporter);

    if (m_hub)
        connect(m_hub, &HubClient::viewModelChanged, this, &ShellApp::followViewModel);
    followViewModel();
    // The first appearance is there at once; only later changes blend.
    m_theme->finishAnimation();
}

bool ShellApp::focusNextPrevChild(bool next)
{
    return moveFocusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

ShellApp::~ShellApp() = default;

void installShellKeys(QWidget* root)
{
    // Nothing pressed yet: a view opening shows no ring until a key.
    root->setProperty(kPointerLastProperty, true);
    new StandardControlKeys(root);
}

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

ActivityRelay& ShellApp::relayOf(EngineContext& engine)
{
    // The entry point wires the engine's one relay to its hub client.
    return ActivityRelay::of(engine);
}

Clock& ShellApp::clockOf(EngineContext& engine)
{
    return engine.require<Clock>();
}

const Timings& ShellApp::timingsOf(EngineContext& engine)
{
    return engine.require<Timings>();
}

ShellApp* ShellApp::forEngine(EngineContext& engine, const QString& title, QWidget* home)
{
    ShellAppOptions options{.title = title, .home = home, .hub = &HubClient::of(engine)};
    return new ShellApp(std::move(options), clockOf(engine), timingsOf(engine), relayOf(engine));
}

} // namespace oru
