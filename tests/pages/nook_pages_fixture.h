#pragma once

// The Vozur and Nook pages over a signed-in desktop state against the scripted server, with the bridge's
// platform hooks replaced, its toasts recorded and every page shown in a themed window.

#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/hub_client.h"
#include "app/pages/platform_hooks.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/glass/glass_modal.h"
#include "core/desktop_fixture.h"
#include "shell/gallery_support.h"
#include "shell/kit_fixture.h"
#include "support/test_env.h"
#include "support/view_check.h"

#include <QVBoxLayout>
#include <deque>

namespace oru::test {

class NookHooks : public PlatformHooks {
public:
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, QString title) override
    {
        chooserTitles.push_back(title);
        if (chooserThrows)
            throw std::runtime_error("no chooser");
        // A copy: GCC 12 moves from a member named in co_return.
        std::optional<QString> answer = picked;
        co_return answer;
    }
    QCoro::Task<bool> showFolder(QString path) override
    {
        shown.push_back(path);
        co_return true;
    }
    void copyText(const QString& text) override { copied.push_back(text); }

    std::optional<QString> picked;
    bool chooserThrows = false;
    std::vector<QString> chooserTitles;
    std::vector<QString> shown;
    std::vector<QString> copied;
};

class NookPagesTest : public DesktopTest {
protected:
    void SetUp() override
    {
        toDashboard();
        hub = std::make_unique<HubClient>(nullptr);
        bridge = std::make_unique<ShellBridge>(*state, *hub);
        auto fake = std::make_unique<NookHooks>();
        hooks = fake.get();
        setPlatformHooks(*bridge, std::move(fake));
        QObject::connect(bridge.get(), &ShellBridge::said,
                         [this](const QString& text) { toasts.push_back(text); });
    }
    void TearDown() override
    {
        closeWindow();
        bridge.reset();
        hub.reset();
    }

    // What GET /nooks answers from now on.
    void serve(const Value& listing)
    {
        http.on("GET", "/v1/nooks", ScriptedAnswer::json(200, listing.dump()));
    }
    // The listing the bridge holds, as a refresh would leave it.
    void hold(const Value& listing) { bridge->family().setNooks(listing); }

    // Shows `page` alone in a themed window of a dashboard page's width.
    template <typename Page> Page* show(Page* page, bool dark = false)
    {
        closeWindow();
        window = std::make_unique<QWidget>();
        window->resize(460, 900);
        auto* env = new ShellEnvironment(window.get(), instantKitTimings());
        env->setReduceMotion(true);
        auto* theme = new ShellTheme(window.get(), instantKitTimings());
        theme->setForced(dark ? Brightness::Dark : Brightness::Light);
        auto* outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        auto* glass = new FakeDesktopGlass(dark);
        auto* column = new QVBoxLayout(glass);
        column->setContentsMargins(24, 20, 24, 20);
        column->addWidget(page);
        outer->addWidget(glass);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return page;
    }
    void closeWindow()
    {
        window.reset();
        settle();
    }
    void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

    // The shown widget assistive technology names `name`, in the page or in an open dialog.
    template <typename W = QWidget> W* shown(const QString& name)
    {
        settle();
        for (W* w : window->findChildren<W*>())
            if (w->isVisibleTo(window.get()) && w->accessibleName() == name)
                return w;
        return nullptr;
    }
    bool press(const QString& name)
    {
        auto* p = shown<Press>(name);
        if (!p || !p->hasAction())
            return false;
        p->activate();
        settle();
        return true;
    }
    bool enabled(const QString& name)
    {
        auto* p = shown<Press>(name);
        return p && p->hasAction();
    }
    GlassModal* dialog() { return GlassModal::topIn(window.get()); }
    // Answers the open confirmation with the button named `label`.
    bool answer(const QString& label)
    {
        if (!until([this] { return dialog() != nullptr; }))
            return false;
        auto* button = findByName<Press>(dialog(), label);
        if (!button)
            return false;
        button->activate();
        return until([this] { return dialog() == nullptr; });
    }
    QStringList texts() { return shownTexts(window.get()); }
    bool showsText(const QString& text) { return texts().contains(text); }

    std::vector<RecordedRequest> posts()
    {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : http.requests())
            if (r.method == "POST" && r.path.rfind("/v1/nooks", 0) == 0)
                out.push_back(r);
        return out;
    }
    size_t iconAsks(const std::string& target)
    {
        size_t n = 0;
        for (const RecordedRequest& r : http.requests())
            if (r.target == target)
                ++n;
        return n;
    }

    QString png(const QString& name)
    {
        settle();
        // The whole page, as the dashboard's scroll view would let it grow.
        const int height =
            std::max({600, window->sizeHint().height(), window->heightForWidth(window->width())});
        window->resize(window->width(), height);
        settle();
        return viewPng(window.get(), name);
    }

    std::unique_ptr<HubClient> hub;
    std::vector<const QObject*> pictureHosts() const override { return {bridge.get()}; }
    std::unique_ptr<ShellBridge> bridge;
    NookHooks* hooks = nullptr;
    std::vector<QString> toasts;
    std::unique_ptr<QWidget> window;
};

} // namespace oru::test
