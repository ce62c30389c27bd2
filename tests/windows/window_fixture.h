#pragma once

#include "app/core/bridge/shell_bridge.h"
#include "app/core/hub_client.h"
#include "app/shell/frame/activity_reporter.h"
#include "app/shell/frame/shell_app.h"
#include "app/shell/look/system_appearance.h"
#include "app/windows/main_window.h"
#include "app/windows/shell_main_app.h"
#include "core/desktop_fixture.h"
#include "shell/gallery_support.h"
#include "shell/kit_fixture.h"
#include "support/view_check.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QVBoxLayout>

namespace oru {

// Puts a desktop state into the phase, lock and accounts a view test needs, without a server.
class DesktopStateTestAccess {
public:
    static void setPhase(DesktopState& s, DeskPhase phase, bool locked = false)
    {
        s.m_phase = phase;
        s.m_locked = locked;
        emit s.changed();
    }
    static void setUsers(DesktopState& s, QList<LoginUser> users) { s.m_loginUsers = std::move(users); }
    static void setUser(DesktopState& s, Value user) { s.m_user = std::move(user); }
    static void setProblem(DesktopState& s, std::optional<QString> problem)
    {
        s.m_problem = std::move(problem);
    }
    static void setKeyWords(DesktopState& s, std::optional<QString> words)
    {
        s.m_householdKeyWords = std::move(words);
    }
};

namespace test {

inline LoginUser loginUser(const QString& id, const QString& name,
                           const QString& role = QStringLiteral("adult"),
                           std::optional<bool> hasRecovery = std::nullopt)
{
    LoginUser user;
    user.id = id;
    user.name = name;
    user.role = role;
    user.hasLogin = true;
    user.hasRecovery = hasRecovery;
    return user;
}

// The accessible name a person's assistive technology reads for `w`.
inline QString spokenName(QWidget* w)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

// The first shown widget under `root` that assistive technology names `name`.
template <typename W = QWidget> W* shownByName(QWidget* root, const QString& name)
{
    for (W* w : root->findChildren<W*>())
        if (w->isVisibleTo(root->window()) && spokenName(w) == name)
            return w;
    return nullptr;
}

// Presses the control named `name` the way assistive technology does; false when there is none.
inline bool pressNamed(QWidget* root, const QString& name)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root->window()) || spokenName(w) != name)
            continue;
        // A standard button's accessible press animates first; a click is the same press without the wait.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->click();
            return true;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        const QAccessible::Role role = face ? face->role() : QAccessible::NoRole;
        if (role != QAccessible::Button && role != QAccessible::PageTab && role != QAccessible::MenuItem)
            continue;
        if (QAccessibleActionInterface* action = face ? face->actionInterface() : nullptr) {
            action->doAction(QAccessibleActionInterface::pressAction());
            return true;
        }
    }
    return false;
}

// Types into the shown text field named `name`.
inline bool typeInto(QWidget* root, const QString& name, const QString& text)
{
    auto* edit = shownByName<QLineEdit>(root, name);
    if (!edit)
        return false;
    edit->setFocus();
    QTest::keyClicks(edit, text);
    return true;
}

// The main engine's root over a desktop state (real, against the scripted server), in a window of the main
// window's sign-in size.
class MainWindowTest : public DesktopTest {
protected:
    // `shown` false: made but not shown yet, as a login start keeps the main window hidden.
    void showWindow(bool dark = false, bool shown = true)
    {
        if (!state)
            makeState();
        hub = std::make_unique<HubClient>(nullptr);
        bridge = std::make_unique<ShellBridge>(*state, *hub);
        appearance.setDark(dark);
        window = std::make_unique<QWidget>();
        window->resize(440, 580);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        glass = new FakeDesktopGlass(dark);
        auto* glassLayout = new QVBoxLayout(glass);
        glassLayout->setContentsMargins(0, 0, 0, 0);
        app = new ShellMainApp(*bridge, clock, kitTimings, relay, &appearance);
        app->shell()->environment()->setReduceMotion(true);
        glassLayout->addWidget(app);
        layout->addWidget(glass);
        if (!shown)
            return;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QWidget* view() const { return app->mainWindow()->currentView(); }
    void setPhase(DeskPhase phase, bool locked = false)
    {
        DesktopStateTestAccess::setPhase(*state, phase, locked);
    }
    void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QString png(const QString& name)
    {
        settle();
        return viewPng(window.get(), name);
    }
    // Lets HTTP answers arrive until `done` holds.
    bool until(const std::function<bool()>& done) { return drive(done, std::chrono::milliseconds(50)); }

    Timings kitTimings = instantKitTimings();
    FixedAppearance appearance;
    ActivityRelay relay;
    std::unique_ptr<HubClient> hub;
    std::vector<const QObject*> pictureHosts() const override { return {bridge.get()}; }
    std::unique_ptr<ShellBridge> bridge;
    std::unique_ptr<QWidget> window;
    FakeDesktopGlass* glass = nullptr;
    ShellMainApp* app = nullptr;
};

} // namespace test
} // namespace oru
