#include "main_window.h"

#include "app/core/bridge/refresh.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/secure_clipboard.h"
#include "app/setup/account/recovery_code_card.h"
#include "app/setup/privacy_notice_gate.h"
#include "app/setup/setup_wizard.h"
#include "app/shell/controls/loader.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/glass/glass_paint.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/not_running_view.h"
#include "app/windows/notices.h"
#include "app/windows/panel_view.h"
#include "app/windows/retired_view.h"
#include "app/windows/sign_in_view.h"
#include "app/windows/starting_view.h"
#include "app/windows/unlock_view.h"

#include <QVBoxLayout>

namespace oru {

QWidget* makeSetupView(ShellBridge& bridge, const std::function<SecureClipboard*()>& clipboard)
{
    SetupWizardOptions options;
    if (SecureClipboard* secure = clipboard ? clipboard() : nullptr) {
        QPointer<QObject> guard(secure);
        options.recoveryCard = [secure, guard](const QString& code, QWidget* parent) -> QWidget* {
            if (!guard)
                return nullptr;
            return new RecoveryCodeCard(code, *secure, parent);
        };
    }
    auto* wizard = new SetupWizard(bridge.state(), nullptr, std::move(options));
    wizard->setAccessibleName(QStringLiteral("Setup"));
    return wizard;
}

void putInPlace(QBoxLayout* layout, QWidget* view, QWidget* old)
{
    layout->addWidget(view);
    if (old) {
        layout->removeWidget(old);
        old->hide();
        old->deleteLater(); // a click handler of the old view may still be running
    }
    // A layout shows a new child only from the event loop, and a frame drawn before that would show the
    // slot empty or the view half laid out: shown and laid out now, the next frame draws it whole.
    view->show();
    layout->activate();
}

namespace {

// The dashboard frame waits for the bridge's first read of the dashboard in this session: until then it shows
// the loading state, never a frame filled with defaults ("Oru is running", "Nothing yet today.") in place
// of the household's real state.
class DashboardLoading : public QWidget {
public:
    explicit DashboardLoading(ShellBridge& bridge) : m_bridge(bridge)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        if (bridge.refresh().dashboardLoaded()) {
            m_layout->addWidget(new PanelView(bridge));
            m_loaded = true;
            return;
        }
        m_spinner = new QWidget;
        auto* padded = new QVBoxLayout(m_spinner);
        padded->setContentsMargins(30, 30, 30, 30);
        padded->addWidget(new OruSpinner, 0, Qt::AlignCenter);
        m_layout->addWidget(m_spinner);
        connect(&bridge, &ShellBridge::changed, this, &DashboardLoading::follow);
    }

private:
    void follow()
    {
        if (m_loaded || !m_bridge.refresh().dashboardLoaded())
            return;
        m_loaded = true;
        disconnect(&m_bridge, &ShellBridge::changed, this, &DashboardLoading::follow);
        auto* panel = new PanelView(m_bridge);
        putInPlace(m_layout, panel, m_spinner);
        // The spinner had nothing to focus; the frame's first control takes the keys now that it is here.
        focusFirstWhenShown(panel);
    }

    ShellBridge& m_bridge;
    QVBoxLayout* m_layout;
    QWidget* m_spinner = nullptr;
    bool m_loaded = false;
};

} // namespace

QWidget* makeDashboardView(ShellBridge& bridge)
{
    auto* gate = new PrivacyNoticeGate(bridge.state(), new Notices(bridge, new DashboardLoading(bridge)));
    gate->setAccessibleName(QStringLiteral("Dashboard"));
    return gate;
}

MainWindow::MainWindow(ShellBridge& bridge, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_clock(clock)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* glass = new GlassPaint;
    outer->addWidget(glass);
    m_layout = static_cast<QVBoxLayout*>(glass->layout());
    connect(&m_bridge.state(), &DesktopState::changed, this, &MainWindow::follow);
    connect(&m_bridge, &ShellBridge::changed, this, &MainWindow::follow);
    follow();
}

void MainWindow::follow()
{
    const DesktopState& state = m_bridge.state();
    const ViewKey key = keyFor(state.phase(), state.locked());
    if (m_key == key && m_view)
        return;
    m_key = key;
    QWidget* old = m_view;
    m_view = makeView(key);
    putInPlace(m_layout, m_view, old);
    focusFirstWhenShown(m_view);
    emit viewReplaced(m_view);
}

QWidget* MainWindow::makeView(const ViewKey& key)
{
    DesktopState& state = m_bridge.state();
    switch (key.first) {
    case DeskPhase::probing:
        return new StartingView(QStringLiteral("Connecting to your Oru server\u2026"));
    case DeskPhase::starting:
        return new StartingView(QStringLiteral("Starting your Oru server\u2026"));
    case DeskPhase::serverDown:
        return new NotRunningView(state);
    case DeskPhase::needsSetup:
        return makeSetupView(m_bridge, m_secureClipboard);
    case DeskPhase::needsLogin:
        return new SignInView(state, m_clock);
    case DeskPhase::ready:
        return key.second ? static_cast<QWidget*>(new UnlockView(state)) : makeDashboardView(m_bridge);
    case DeskPhase::retired:
        return new RetiredView(state, m_clock);
    }
    return new QWidget;
}

} // namespace oru
