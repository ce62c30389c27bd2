// The app shell: appearance forced by the view model or taken from the desktop, and per-key view values.
#include "app/core/hub_client.h"
#include "app/core/secure_clipboard.h"
#include "app/core/text_clipboard.h"
#include "app/setup/account/recovery_code_card.h"
#include "app/shell/frame/page_storage.h"
#include "app/shell/frame/shell_app.h"
#include "app/shell/look/shell_theme.h"
#include "app/shell/look/system_appearance.h"
#include "support/view_check.h"
#include "window_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

namespace oru::test {
namespace {

// Runs a real HubClient against a host end played by the test, joined by a channel pair. A test
// may connect the hub to get firstModel, calls make() to build the app, and then pushes further
// models with viewModel().
class ShellAppTest : public ::testing::Test {
protected:
    ShellAppTest()
    {
        auto [hostEnd, engineEnd] = MethodChannel::createPair(QStringLiteral("oru/hub"));
        host = std::move(hostEnd);
        engine = std::move(engineEnd);
        // Every call gets an answer, a null one for methods other than \"hello\", so nothing the
        // hub asks is left waiting. firstModel is read when \"hello\" arrives, so a change made
        // before connect() still counts.
        host->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            if (call.method == QStringLiteral("hello"))
                reply.success(Value{{"role", "quick"}, {"viewModel", firstModel}});
            else
                reply.success(nullptr);
        });
        hub = std::make_unique<HubClient>(engine.get());
    }

    // The window's layout takes the app as a child, so app is a plain pointer that lives as long
    // as the window. Calling this again would replace both.
    ShellApp* make()
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        app = new ShellApp(
            {.title = "Oru Server", .home = new QWidget, .hub = hub.get(), .appearance = &system}, clock,
            timings, relay);
        layout->addWidget(app);
        return app;
    }
    void viewModel(Value vm)
    {
        bool done = false;
        // Waits for the reply and not just the send, so that a test reads the theme after the hub
        // has handled the model.
        host->send(QStringLiteral("onViewModel"), std::move(vm), [&](const MethodResult&) { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    }
    // True only if the theme and the look found from the home widget both say dark, so a theme
    // that changes without reaching the page is noticed.
    bool dark() const { return app->theme()->isDark() && Look::of(app->home()).dark; }

    Value firstModel = Value{{"appearance", "dark"}};
    FakeClock clock;
    Timings timings = instantKitTimings();
    ActivityRelay relay;
    FixedAppearance system{false};
    // The order of these members matters: they are destroyed from the last up, so the window and
    // its app go first, then the hub, then the channel ends it talks through.
    std::unique_ptr<MethodChannel> host, engine;
    std::unique_ptr<HubClient> hub;
    std::unique_ptr<QWidget> window;
    ShellApp* app = nullptr;
};

TEST_F(ShellAppTest, ViewModelForcesTheAppearanceElseTheSystemDecides)
{
    ASSERT_TRUE(await(hub->connect()));
    make();
    EXPECT_TRUE(dark()) << "\"dark\" forces dark on a light desktop";
    EXPECT_EQ(app->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        Value vm;
        bool systemDark;
        bool expected;
    };
    // Only the exact strings \"light\" and \"dark\" force a look. \"system\", \"Dark\" with a
    // capital, the number 1 and a missing key all leave it to the desktop, so their expected value
    // equals systemDark.
    const Case cases[] = {
        {Value{{"appearance", "light"}}, true, false}, {Value{{"appearance", "system"}}, true, true},
        {Value{{"appearance", "Dark"}}, false, false}, {Value::object(), true, true},
        {Value{{"appearance", 1}}, false, false},      {Value{{"appearance", "dark"}}, false, true},
    };
    for (const Case& c : cases) {
        system.setDark(c.systemDark);
        viewModel(c.vm);
        EXPECT_EQ(dark(), c.expected) << c.vm.dump();
    }
}

TEST_F(ShellAppTest, DesktopSchemeFollowsThePortalValues)
{
    EXPECT_EQ(PortalAppearance::fromColorScheme(1), std::optional<bool>(true));
    EXPECT_EQ(PortalAppearance::fromColorScheme(2), std::optional<bool>(false));
    EXPECT_EQ(PortalAppearance::fromColorScheme(0), std::nullopt) << "no preference: the palette decides";
    EXPECT_EQ(PortalAppearance::fromColorScheme(7), std::nullopt);
    PortalAppearance portal; // no portal on the test bus: the palette answers, and nothing breaks
    (void)portal.isDark();
}

// Opens a page, scrolls it, deletes it, and opens another under the same storage key, which must
// come back at the same place.
TEST_F(ShellAppTest, ScrollPositionsOutliveTheirPage)
{
    make();
    window->resize(300, 200);
    window->show();
    auto page = [&] {
        auto* area = new QScrollArea;
        auto* tall = new QWidget;
        tall->setMinimumHeight(2000);
        area->setWidget(tall);
        area->setWidgetResizable(true);
        // The first call gives home a layout and the second keeps it, as a Qt widget can't take a
        // second layout while it has one.
        app->home()->setLayout(app->home()->layout() ? app->home()->layout() : new QVBoxLayout);
        app->home()->layout()->addWidget(area);
        PageStorage::of(area)->keepScroll(area, QStringLiteral("Family"));
        return area;
    };
    QScrollArea* first = page();
    // The scroll bar has no range until the page is laid out, and it would clamp 420 to 0. A page
    // 2000 high in a window of 200 then leaves plenty of room for it.
    QCoreApplication::processEvents();
    first->verticalScrollBar()->setValue(420);
    delete first;
    QScrollArea* second = page();
    // Waits for the new page's range for the same reason: no position can be restored while the
    // maximum is 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->verticalScrollBar()->maximum() > 0; }, 1000));
    QCoreApplication::processEvents();
    EXPECT_EQ(second->verticalScrollBar()->value(), 420);
}

TEST(RecoveryCodeCardTest, CopiesAndStaysCopied)
{
    FakeClock clock;
    Timings timings;
    MemoryTextClipboard clipboard;
    SecureClipboard secure(nullptr, clipboard, clock, timings);
    for (bool dark : {false, true}) {
        KitWindow win(dark);
        auto* card = win.put(new RecoveryCodeCard("ORU-AB12C-DE34F-GH56J-KL78M-NP90Q", secure));
        win.layout->addStretch();
        win.show();
        viewPng(win.window.get(), dark ? "recovery-code-card-dark" : "recovery-code-card-light");
        // The dark round is there for its picture only; the copying is checked once, in light.
        if (dark)
            continue;
        // The button's name changes after the first press, so the second round finds it as
        // \"Copied\" and shows that pressing again leaves it copied.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(pressNamed(win.window.get(), i == 0 ? "Copy code" : "Copied"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return card->isCopied(); }, 2000));
        }
        EXPECT_EQ(clipboard.text(), "ORU-AB12C-DE34F-GH56J-KL78M-NP90Q");
        EXPECT_TRUE(shownTexts(card).contains("Copied"));
    }
}

} // namespace
} // namespace oru::test
