#pragma once

// The Security, Advanced and Connect pages over a real shell bridge: a desktop state signed in on the
// scripted server (tests/core/desktop_fixture.h), a hub client without a host, and a themed window that
// holds one page at a time, light or dark.

#include "app/core/bridge/shell_bridge.h"
#include "app/core/hub_client.h"
#include "app/shell/glass/glass_paint.h"
#include "core/desktop_fixture.h"
#include "shell/gallery_support.h"
#include "shell/kit_fixture.h"
#include "support/view_check.h"

#include <QAccessible>
#include <QSignalSpy>
#include <functional>

namespace oru::test {

class SecurityPagesTest : public DesktopTest {
protected:
    ~SecurityPagesTest() override
    {
        // The page goes before the bridge it holds.
        window.reset();
        bridge.reset();
        hub.reset();
    }

    // Signed in on the scripted server, with a bridge over that session.
    void signedIn()
    {
        toDashboard();
        hub = std::make_unique<HubClient>(nullptr);
        bridge = std::make_unique<ShellBridge>(*state, *hub);
        said = std::make_unique<QSignalSpy>(bridge.get(), &ShellBridge::said);
    }

    // Shows `page` in a fresh window of the dashboard's column width; the previous window (and page) goes.
    template <typename P> P* show(P* page, bool dark = false)
    {
        window.reset();
        window = std::make_unique<KitWindow>(dark);
        window->env->setReduceMotion(true);
        window->layout->setContentsMargins(0, 0, 0, 0);
        auto* glass = new FakeDesktopGlass(dark);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->addWidget(page);
        layout->addStretch();
        auto* glassLayout = new QVBoxLayout(glass);
        glassLayout->setContentsMargins(0, 0, 0, 0);
        glassLayout->addWidget(new GlassPaint(column));
        window->put(glass);
        window->window->resize(480, 760);
        window->show();
        return page;
    }

    // Removes the shown page the way the dashboard frame does when the route changes.
    void leave()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Saves the window as <name>-light/-dark, after the layout settled.
    QString png(const QString& name, bool dark)
    {
        settle();
        const int height = std::max(760, window->window->heightForWidth(480));
        window->window->resize(480, height);
        settle();
        return viewPng(window->window.get(),
                       name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }

    bool until(const std::function<bool()>& done) { return drive(done, std::chrono::milliseconds(50)); }

    QStringList texts() const { return shownTexts(window->window.get()); }
    bool showsText(const QString& text) const { return texts().contains(text); }

    // What assistive technology calls `w`.
    static QString spoken(QWidget* w)
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face ? face->text(QAccessible::Name) : QString();
    }
    // The shown control named `name`, as a person using assistive technology finds it.
    template <typename W = QWidget> W* named(const QString& name) const
    {
        for (W* w : window->window->findChildren<W*>())
            if (w->isVisibleTo(window->window.get()) && spoken(w) == name)
                return w;
        return nullptr;
    }
    // Presses the shown control named `name` the way assistive technology does. A text with the same words
    // offers no action and is passed over.
    bool press(const QString& name) const
    {
        for (QWidget* w : window->window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window->window.get()) || spoken(w) != name)
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            QAccessibleActionInterface* action = face ? face->actionInterface() : nullptr;
            if (!action || action->actionNames().isEmpty())
                continue;
            action->doAction(action->actionNames().first());
            return true;
        }
        return false;
    }

    std::vector<QString> toasts() const
    {
        std::vector<QString> out;
        for (const auto& call : *said)
            out.push_back(call.at(0).toString());
        return out;
    }

    std::unique_ptr<HubClient> hub;
    std::vector<const QObject*> pictureHosts() const override { return {bridge.get()}; }
    std::unique_ptr<ShellBridge> bridge;
    std::unique_ptr<QSignalSpy> said;
    std::unique_ptr<KitWindow> window;
};

} // namespace oru::test
