/*
 * Tests the software updates page from the server's status to its effects: what it draws, what its
 * controls send, and what it says afterwards. A test scripts the server first, then opens the page
 * and waits for its load, and waits again for each flow it starts. Results are read from the
 * widgets, the toasts, the recorded desktop calls and the number of checks asked of the framework.
 * Widgets are looked up again after a redraw, because the page replaces them when their state
 * changes. Tests that open several pages call TearDown themselves between rounds.
 */
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/updates.h"
#include "app/core/oru_updater.h"
#include "app/pages/page_registry.h"
#include "app/pages/updates_page.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/loader.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"
#include "app/windows/panel_view.h"
#include "core/services_fakes.h"
#include "pages/settings_fixture.h"
#include "shell/gallery_support.h"
#include "support/picture_checks.h"
#include "support/view_check.h"

#include <QCheckBox>
#include <QPushButton>

namespace oru::test {
namespace {

// The first three are names by which controls are looked up; kWhatsNew is compared with the shown
// texts instead. All four must match the page's wording exactly, typographic apostrophe included.
const QString kAgree = QStringLiteral("I have read and agree to the new Terms of Service and Privacy Policy");
const QString kCheckNow = QStringLiteral("Check for updates now");
const QString kNotesLink = QStringLiteral("View full release notes");
const QString kWhatsNew = QStringLiteral("What\u2019s new in this version");

// The updates page over a signed-in bridge against the stand-in, with the engine's real updater driving an
// update layer the test scripts.
class UpdatesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.start()) << rig.startError;
        ASSERT_TRUE(rig.signIn());
        auto recording = std::make_unique<RecordingHooks>();
        // The plain pointer has to be taken before the move: the bridge's side receives the hooks,
        // and the tests still need to read what was opened.
        hooks = recording.get();
        setPlatformHooks(*rig.bridge, std::move(recording));
        // Connected after the sign-in, so anything said while signing in does not end up in the
        // list the tests compare.
        QObject::connect(rig.bridge.get(), &ShellBridge::said,
                         [this](const QString& text) { toasts << text; });
        // Needs the started rig, since it is built on the rig's preferences, desktop end and
        // timings. The fixture stays the owner; the bridge is only handed the pointer.
        updater = std::make_unique<OruUpdater>(framework, rig.prefs, rig.desktopEnd.get(), rig.timings);
        rig.bridge->updates().updater = updater.get();
    }

    // Destroys the window together with its page, then runs the deferred deletions so nothing of
    // the old page lingers. Tests also call it by hand; the framework's own call afterwards then
    // finds kit empty, which does no harm. It leaves page, toasts, settledCount, the recorded
    // calls and the server's state as they were, so page must not be used until the next open.
    void TearDown() override
    {
        kit.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Shows the page; waits for its first load unless told not to.
    void open(bool dark = false, bool waitForLoad = true)
    {
        kit = std::make_unique<KitWindow>(dark);
        kit->window->resize(560, 900);
        QPalette back = kit->window->palette();
        back.setColor(QPalette::Window, dark ? QColor(0x24, 0x22, 0x20) : QColor(0xF4, 0xF1, 0xEC));
        kit->window->setPalette(back);
        // Without this the window would not paint the palette colour set just above, and the
        // pictures would lack their backdrop.
        kit->window->setAutoFillBackground(true);
        page = kit->put(new UpdatesPage(*rig.bridge));
        // Connected before the window is shown, so a flow that ends early is counted too.
        QObject::connect(page, &UpdatesPage::settled, [this] { ++settledCount; });
        kit->show();
        if (waitForLoad) {
            // A load that never ends fails here and leaves open at once, but the calling test
            // carries on.
            ASSERT_TRUE(rig.drive([&] { return !page->loading(); }));
        }
        redrawn();
    }

    // The server's update status, exactly as given.
    bool serveStatus(const Value& status)
    {
        // A fault with status 200 serves as a scripted answer: it stands in for the real status,
        // whatever rig.patch has set. The tables clear it before they put up the next one.
        return rig.fault(
            Value{{"method", "GET"}, {"path", "/v1/admin/update-status"}, {"status", 200}, {"body", status}});
    }
    bool clearFaults()
    {
        httplib::Client control("127.0.0.1", rig.server->port());
        auto res = control.Delete("/_standin/faults");
        // A request that got no answer yields an empty result, so res has to be tested before its
        // status is read.
        return res && res->status == 200;
    }
    Value serverState()
    {
        httplib::Client control("127.0.0.1", rig.server->port());
        auto res = control.Get("/_standin/state");
        // No answer, a status other than 200 and a body that does not parse all come out as a null
        // Value.
        return res && res->status == 200 ? parseJson(QByteArray::fromStdString(res->body)).value_or(Value())
                                         : Value();
    }

    // Runs `act` and waits until one more of the page's flows has ended.
    bool settleAfter(const std::function<void()>& act)
    {
        // Read before act runs, so a flow that already ends inside act still counts as one more.
        // Comparing with an earlier count also means settledCount never needs a reset.
        const int before = settledCount;
        act();
        const bool ok = rig.drive([&] { return settledCount > before; });
        redrawn();
        return ok;
    }
    // Replaced widgets wait for a deferred delete. Until that has run, a lookup can still find the
    // old button beside the new one.
    void redrawn() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Searches below the page only, so a control elsewhere in the window is never returned. A
    // missing name gives null.
    template <typename W = QWidget> W* named(const QString& name) const { return findByName<W>(page, name); }
    OruSwitch* switchNamed(const QString& name) const { return named<OruSwitch>(name); }
    // Compares whole texts, not parts of them: asking for "5" is not answered by a longer text
    // that has a 5 in it.
    bool shows(const QString& text) const { return shownTexts(page).contains(text); }
    bool spinnerShown() const
    {
        const QList<OruSpinner*> spinners = page->findChildren<OruSpinner*>();
        // Visibility is judged relative to the page, so the answer depends on the widgets between
        // spinner and page and not on whether the window itself is on screen.
        return std::any_of(spinners.begin(), spinners.end(),
                           [this](OruSpinner* s) { return s->isVisibleTo(page); });
    }
    std::vector<QString> desktopCalls(const QString& method) const
    {
        // Arguments come back as text in call order, one entry per call, so comparing with a
        // one-element vector also proves that the call was made just once.
        std::vector<QString> out;
        for (const auto& [name, args] : rig.desktopCalls)
            if (name == method)
                out.push_back(textOf(args));
        return out;
    }
    // Counts from the start of the test. Neither TearDown nor open resets it, so a table sees the
    // sum over its cases.
    int checks() const { return int(std::count(framework.calls.begin(), framework.calls.end(), "check")); }

    QString png(const QString& name) { return viewPng(kit->window.get(), name); }

    // The order of these members matters, since they are destroyed from the bottom up: the window
    // goes before the updater, and the updater before the framework and the rig it was built on.
    BridgeRig rig;
    FakeUpdateFramework framework;
    std::unique_ptr<OruUpdater> updater;
    RecordingHooks* hooks = nullptr;
    std::unique_ptr<KitWindow> kit;
    // Belongs to the window, not to the fixture. A test that deletes the page itself sets this to
    // null.
    UpdatesPage* page = nullptr;
    int settledCount = 0;
    QStringList toasts;
};

TEST_F(UpdatesPageTest, TheRouteLeadsHereAndShowsOnlyASpinnerUntilLoaded)
{
    std::unique_ptr<QWidget> routed(makeDashboardPage(*rig.bridge, QStringLiteral("Settings/Updates")));
    EXPECT_NE(qobject_cast<UpdatesPage*>(routed.get()), nullptr);
    routed.reset();

    // Opened without the wait, so the checks below see the page before its first answer has been
    // handled.
    open(false, false);
    EXPECT_TRUE(page->loading());
    // Compares the complete list: beside the two headings, not a single other text may show while
    // loading.
    EXPECT_EQ(shownTexts(page),
              (QStringList{QStringLiteral("Settings"), QStringLiteral("Software updates")}));
    EXPECT_TRUE(spinnerShown());
    ASSERT_TRUE(rig.drive([&] { return !page->loading(); }));
    redrawn();
    EXPECT_FALSE(spinnerShown());
    EXPECT_TRUE(shows(QStringLiteral("This Mac")));
    EXPECT_TRUE(shows(QStringLiteral("Oru Server 1.4.0")));
}

TEST_F(UpdatesPageTest, LayoutFollowsTheStatusKeys)
{
    // The status is kept as JSON text, so a case can hold values of the wrong type just as a
    // server would send them.
    struct Case {
        const char* name;
        const char* status;
        QString title;  // empty: no update tile
        QString button; // "update-now" or "update-gate-install" label
        bool gate, notesLink, whatsNew;
        QStringList shown, hidden;
        // No value means the switch must be missing; otherwise it must be there and stand at this
        // value. A beta_updates that is not a boolean, such as "yes", also expects no switch.
        std::optional<bool> beta;
    } cases[] = {
        {"nothing known", R"({})", {}, {}, false, false, false, {}, {kWhatsNew}, std::nullopt},
        {"available is not true",
         R"({"available": "yes", "latest_version": "2.0"})",
         {},
         {},
         false,
         false,
         false,
         {},
         {},
         std::nullopt},
        {"no name",
         R"({"available": true, "beta_updates": false})",
         QStringLiteral("An update is ready"),
         QStringLiteral("Update now"),
         false,
         false,
         false,
         {QStringLiteral("Oru Server downloads the update, then restarts on its own. This can take a few "
                         "minutes.")},
         {},
         false},
        {"named with notes",
         R"({"available": true, "latest_version": "2.0", "latest_build": 412,
            "notes": "https://oruserver.example/notes", "notes_text": "Faster photo search.",
            "beta_updates": true})",
         QStringLiteral("2.0 (build 412) is ready"),
         QStringLiteral("Update now to 2.0 (build 412)"),
         false,
         true,
         false,
         {QStringLiteral("Faster photo search.")},
         {},
         true},
        {"notes of any value, notes_text not a text",
         R"({"available": true, "notes": 7, "notes_text": 5,
            "beta_updates": "yes"})",
         QStringLiteral("An update is ready"),
         QStringLiteral("Update now"),
         false,
         true,
         false,
         {},
         {QStringLiteral("5")},
         std::nullopt},
        {"terms gate",
         R"({"available": true, "terms_gate": true, "notice_version": 3.0,
            "latest_version": "2.0"})",
         QStringLiteral("2.0 is ready"),
         QStringLiteral("Agree and update"),
         true,
         false,
         false,
         {QStringLiteral("This update comes with a new Privacy Policy and Terms of Service (version 3)")},
         {QStringLiteral("Oru Server downloads the update, then restarts on its own. This can take a few "
                         "minutes.")},
         std::nullopt},
        {"what's new with texts and numbers",
         R"({"current_notes_summary": "Calmer mornings.",
            "current_notes_points": ["Quieter alerts", 4, "Smaller backups"]})",
         {},
         {},
         false,
         false,
         true,
         {QStringLiteral("Calmer mornings."), QStringLiteral("Quieter alerts"),
          QStringLiteral("Smaller backups")},
         {QStringLiteral("4")},
         std::nullopt},
        {"points alone",
         R"({"current_notes_points": ["Quieter alerts"]})",
         {},
         {},
         false,
         false,
         true,
         {QStringLiteral("Quieter alerts")},
         {},
         std::nullopt},
        {"empty points, no summary",
         R"({"current_notes_points": [], "current_notes_summary": 3})",
         {},
         {},
         false,
         false,
         false,
         {},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clearFaults());
        // The parse result is used unchecked, so each status in the table has to be valid JSON.
        ASSERT_TRUE(serveStatus(*parseJson(c.status)));
        open();
        const bool tile = !c.title.isEmpty();
        if (tile) {
            EXPECT_TRUE(shows(c.title));
        }
        // With no tile expected there is no title to look for, so the check goes by the ending "
        // is ready". The named titles, such as "2.0 (build 412) is ready", and the plain "An
        // update is ready" share it.
        const QStringList texts = shownTexts(page);
        EXPECT_EQ(std::any_of(texts.begin(), texts.end(),
                              [](const QString& t) { return t.endsWith(QStringLiteral(" is ready")); }),
                  tile);
        // The two buttons exclude each other: with the terms gate up the plain one must be gone,
        // and without a tile neither exists.
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("update-now")) != nullptr, tile && !c.gate);
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("update-gate-install")) != nullptr,
                  tile && c.gate);
        if (tile) {
            EXPECT_NE(named<AccentButton>(c.button), nullptr) << c.button.toStdString();
        }
        // The link depends on notes being there, not on its type: the case with notes 7 still
        // expects it. Whether the address may be opened is decided at the press.
        EXPECT_EQ(named(kNotesLink) != nullptr, c.notesLink);
        EXPECT_EQ(shows(kWhatsNew), c.whatsNew);
        for (const QString& text : c.shown)
            EXPECT_TRUE(shows(text)) << text.toStdString();
        for (const QString& text : c.hidden)
            EXPECT_FALSE(shows(text)) << text.toStdString();
        OruSwitch* beta = switchNamed(QStringLiteral("Get beta updates"));
        EXPECT_EQ(beta != nullptr, c.beta.has_value());
        // Tests both sides, so a missing switch fails the line above and is not dereferenced here.
        if (beta && c.beta) {
            EXPECT_EQ(beta->value(), *c.beta);
        }
        TearDown();
    }
}

TEST_F(UpdatesPageTest, UnreadablePrivacyLeavesTheCheckRowWithoutASwitch)
{
    ASSERT_TRUE(rig.fault(Value{{"method", "GET"}, {"path", "/v1/privacy/status"}, {"status", 500}}));
    // The host now answers each method with null, the question for its version included.
    rig.desktopHostEnd->setHandler(
        [](const MethodCall&, const MethodReply& reply) { reply.success(nullptr); });
    open();
    EXPECT_EQ(switchNamed(QStringLiteral("Check for updates")), nullptr);
    // Unknown is not the same as off: when the privacy status cannot be read, the page must not
    // claim that checks are off either.
    EXPECT_FALSE(
        shows(QStringLiteral("Off. Oru does not check on its own. You can still check by hand below.")));
    // No version from the host: the caption has no trailing text.
    EXPECT_FALSE(shows(QStringLiteral("Oru Server 1.4.0")));
    // The trailing space is deliberate: it catches a caption built from the name plus a missing
    // version.
    EXPECT_FALSE(shows(QStringLiteral("Oru Server ")));
    EXPECT_NE(switchNamed(QStringLiteral("Install updates automatically")), nullptr);
}

TEST_F(UpdatesPageTest, UpdateNowWaitsOutItsTimeOrComesBackAtOnceWhenNothingStarted)
{
    // Sets the server's own state and not a fixed answer, so the page reads the offer through the
    // ordinary status request.
    ASSERT_TRUE(rig.patch(Value{{"updates", {{"available", true}, {"latest_version", "2.0"}}}}));
    open();

    // The layer refuses: the button is back at once and says so; no three-minute wait.
    framework.failCheck = true;
    ASSERT_TRUE(settleAfter([&] { named<AccentButton>(QStringLiteral("Update now to 2.0"))->activate(); }));
    EXPECT_FALSE(page->updating());
    EXPECT_EQ(toasts, QStringList{BridgeUpdates::kUpdateNotStartedText});
    ASSERT_NE(named<AccentButton>(QStringLiteral("Update now to 2.0")), nullptr);
    EXPECT_TRUE(named<AccentButton>(QStringLiteral("Update now to 2.0"))->hasAction());

    framework.failCheck = false;
    toasts.clear();
    ASSERT_TRUE(settleAfter([&] { named<AccentButton>(QStringLiteral("Update now to 2.0"))->activate(); }));
    // The refused attempt was recorded as well, so the second press makes it two.
    EXPECT_EQ(checks(), 2);
    EXPECT_EQ(toasts,
              QStringList{QStringLiteral("Updating now. Oru Server downloads the update, then restarts "
                                         "on its own. This can take a few minutes.")});
    auto* busy = named<AccentButton>(QStringLiteral("Updating\u2026"));
    ASSERT_NE(busy, nullptr);
    // A busy button without an action cannot start the same update a second time.
    EXPECT_FALSE(busy->hasAction());

    // The rig's clock moves only when told: 179 seconds leave the page updating, and one more
    // makes the full 180 at which the button returns. Nothing here waits in real time.
    rig.clock.advance(std::chrono::seconds(179));
    redrawn();
    EXPECT_TRUE(page->updating());
    rig.clock.advance(std::chrono::seconds(1));
    redrawn();
    EXPECT_FALSE(page->updating());
    EXPECT_NE(named<AccentButton>(QStringLiteral("Update now to 2.0")), nullptr);
}

TEST_F(UpdatesPageTest, OfflineModeAndTheTermsGateHoldBackChecksAndInstalls)
{
    const QString offlineToast = UpdatesPage::kOfflineText;
    const QString termsToast =
        QStringLiteral("This update comes with new terms. Read and agree to them to install it.");
    struct Case {
        const char* status;
        QString pressed;
        QString toast;
    } cases[] = {
        {R"({"available": true, "offline_mode": true})", kCheckNow, offlineToast},
        {R"({"available": true, "offline_mode": true})", QStringLiteral("Update now"), offlineToast},
        {R"({"available": true, "terms_gate": true})", kCheckNow, termsToast},
        {R"({"available": true, "terms_gate": true, "offline_mode": true})", kCheckNow, offlineToast},
    };
    // When the terms gate and offline mode both apply, the offline text wins, as the last case
    // shows. The count of checks runs on over all the cases, so 0 each time also covers the ones
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(clearFaults());
        ASSERT_TRUE(serveStatus(*parseJson(c.status)));
        open();
        toasts.clear();
        // Looked up as a Press because the table names buttons of different classes; the common
        // type fits them all.
        ASSERT_TRUE(settleAfter([&] { named<Press>(c.pressed)->activate(); }));
        EXPECT_EQ(toasts, QStringList{c.toast});
        EXPECT_EQ(checks(), 0);
        EXPECT_FALSE(page->updating());
        EXPECT_FALSE(page->checking());
        TearDown();
    }
}

// "Check for updates now" and "Update now" are drawn anew busy under the keys: the keys stay on them, under
// their busy names, never on the window's header.
TEST_F(UpdatesPageTest, BusyButtonsKeepTheKeys)
{
    ASSERT_TRUE(rig.patch(Value{{"updates", {{"available", true}, {"latest_version", "2.0"}}}}));
    open();
    // The header above the page, as the dashboard draws it.
    kit->layout->insertWidget(0, new Press(
                                     new QWidget, [] {}, QStringLiteral("Lock now")));
    QApplication::setActiveWindow(kit->window.get());
    // There is no focus widget while the window is inactive, so each focus check below depends on
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(kit->window.get()));

    auto* check = named<SoftButton>(kCheckNow);
    ASSERT_NE(check, nullptr);
    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Return);
    redrawn();
    ASSERT_TRUE(page->checking());
    EXPECT_EQ(QApplication::focusWidget(), named<SoftButton>(QStringLiteral("Checking\u2026")));
    // The fake layer never reports on its own, so the test passes the outcome to the updater
    // itself.
    updater->handleEvent(UpdateEvent{UpdateEvent::Kind::notAvailable, std::nullopt, std::nullopt});
    ASSERT_TRUE(rig.drive([&] { return !page->checking(); }));
    redrawn();
    EXPECT_EQ(QApplication::focusWidget(), named<SoftButton>(kCheckNow));

    auto* now = named<AccentButton>(QStringLiteral("Update now to 2.0"));
    ASSERT_NE(now, nullptr);
    now->setFocus(Qt::TabFocusReason);
    // The press's flow ends once the update has been asked for, while the page goes on updating
    // until the layer reports or time runs out. That is why updating is still true after the wait.
    ASSERT_TRUE(settleAfter([&] { QTest::keyClick(now, Qt::Key_Return); }));
    ASSERT_TRUE(page->updating());
    EXPECT_EQ(QApplication::focusWidget(), named<AccentButton>(QStringLiteral("Updating\u2026")))
        << "the keys are on " << spokenName(QApplication::focusWidget()).toStdString();
}

TEST_F(UpdatesPageTest, CheckNowIsBusyUntilTheLayerSaysWhatItFound)
{
    open();
    struct Case {
        const char* name;
        std::optional<UpdateEvent::Kind> end; // none: the layer says nothing
        QStringList toasts;
    };
    const Case cases[] = {
        {"nothing newer", UpdateEvent::Kind::notAvailable, {BridgeUpdates::kUpToDateText}},
        {"an update on its way: the page's load shows it", UpdateEvent::Kind::available, {}},
        {"the layer fails", UpdateEvent::Kind::error, {BridgeUpdates::kCheckFailedText}},
        {"the layer says nothing in time", std::nullopt, {BridgeUpdates::kCheckFailedText}},
    };
    // One page serves all the cases, so each also proves that the button left by the case before
    // can be pressed again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        named<Press>(kCheckNow)->activate();
        redrawn();
        EXPECT_TRUE(page->checking());
        ASSERT_NE(named<SoftButton>(QStringLiteral("Checking\u2026")), nullptr);
        EXPECT_TRUE(named<SoftButton>(QStringLiteral("Checking\u2026"))->isBusy());
        // This event only reports progress. Only an outcome, or the time limit, may end the busy
        // state.
        updater->handleEvent(UpdateEvent{UpdateEvent::Kind::checking, std::nullopt, std::nullopt});
        redrawn();
        EXPECT_TRUE(page->checking()) << "still checking";
        // A silent layer is ended by the clock, moved on by exactly the limit the updater was
        // given; the page then says the same as for a failed check.
        if (c.end)
            updater->handleEvent(UpdateEvent{*c.end, std::nullopt, std::nullopt});
        else
            rig.clock.advance(rig.timings.updateCheckLimit);
        ASSERT_TRUE(rig.drive([&] { return !page->checking(); }));
        redrawn();
        EXPECT_NE(named<SoftButton>(kCheckNow), nullptr);
        EXPECT_EQ(toasts, c.toasts);
    }
    // One request per press over four cases; the checking event did not lead to another.
    EXPECT_EQ(checks(), 4);

    // A layer that refuses: the button comes back; the failure goes to the log, not the page.
    toasts.clear();
    framework.failCheck = true;
    ASSERT_TRUE(settleAfter([&] { named<Press>(kCheckNow)->activate(); }));
    EXPECT_FALSE(page->checking());
    EXPECT_NE(named<SoftButton>(kCheckNow), nullptr);
    EXPECT_TRUE(toasts.isEmpty());
}

// With the server offering an update, a check whose layer finds nothing says nothing the card would deny.
TEST_F(UpdatesPageTest, CheckNowNeverSaysUpToDateBesideAnOfferedUpdate)
{
    ASSERT_TRUE(rig.patch(Value{{"updates", {{"available", true}, {"latest_version", "2.0"}}}}));
    open();
    ASSERT_NE(named<AccentButton>(QStringLiteral("Update now to 2.0")), nullptr);
    toasts.clear();
    named<Press>(kCheckNow)->activate();
    redrawn();
    ASSERT_TRUE(page->checking());
    updater->handleEvent(UpdateEvent{UpdateEvent::Kind::notAvailable, std::nullopt, std::nullopt});
    ASSERT_TRUE(rig.drive([&] { return !page->checking(); }));
    redrawn();
    // The same event says "up to date" in the test above. Here the offer stays on the page, so the
    // result is passed over in silence.
    EXPECT_EQ(toasts, QStringList{});
    EXPECT_NE(named<AccentButton>(QStringLiteral("Update now to 2.0")), nullptr);
}

// "Update now" ends at once when the layer finds nothing to install, or fails, and says so.
TEST_F(UpdatesPageTest, UpdateNowEndsWhenTheLayerFindsNothingOrFails)
{
    ASSERT_TRUE(rig.patch(Value{{"updates", {{"available", true}, {"latest_version", "2.0"}}}}));
    open();
    struct Case {
        const char* name;
        UpdateEvent::Kind end;
        QString toast;
    };
    const Case cases[] = {
        // The card beside the button still offers the update: never "up to date".
        {"nothing to install", UpdateEvent::Kind::notAvailable, BridgeUpdates::kUpdateNotInstalledText},
        {"the layer fails", UpdateEvent::Kind::error, BridgeUpdates::kUpdateFailedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            settleAfter([&] { named<AccentButton>(QStringLiteral("Update now to 2.0"))->activate(); }));
        ASSERT_TRUE(page->updating());
        // The press has already announced that the update is starting. Clearing that leaves only
        // what the layer's event brings.
        toasts.clear();
        updater->handleEvent(UpdateEvent{c.end, std::nullopt, std::nullopt});
        redrawn();
        EXPECT_FALSE(page->updating());
        EXPECT_EQ(toasts, QStringList{c.toast});
        ASSERT_NE(named<AccentButton>(QStringLiteral("Update now to 2.0")), nullptr);
        EXPECT_TRUE(named<AccentButton>(QStringLiteral("Update now to 2.0"))->hasAction());
    }
}

TEST_F(UpdatesPageTest, AgreeAndUpdateAcceptsTheNewTermsThenInstalls)
{
    // The state is patched and not faulted because accepting the terms changes it on the server: a
    // fixed answer would keep the gate up after the reload.
    ASSERT_TRUE(rig.patch(Value{
        {"updates",
         {{"available", true}, {"terms_gate", true}, {"notice_version", 3}, {"latest_version", "2.0"}}}}));
    open();
    auto* install = page->findChild<AccentButton*>(QStringLiteral("update-gate-install"));
    ASSERT_NE(install, nullptr);
    // The button is there from the start but does nothing until the box is ticked.
    EXPECT_FALSE(install->hasAction());

    named<QCheckBox>(kAgree)->click();
    redrawn();
    EXPECT_TRUE(page->agreed());
    EXPECT_TRUE(named<QCheckBox>(kAgree)->isChecked());
    // Ticking the box redraws the card and the old button may be deleted by now, so the pointer
    // has to be fetched again.
    install = page->findChild<AccentButton*>(QStringLiteral("update-gate-install"));
    ASSERT_TRUE(install->hasAction());

    // Refused: the server's words, nothing installed, the box still ticked for another try.
    ASSERT_TRUE(rig.fault(Value{{"method", "POST"},
                                {"path", "/v1/privacy/accept"},
                                {"status", 400},
                                {"body", {{"detail", "Those terms are out of date."}}}}));
    ASSERT_TRUE(settleAfter([&] { install->activate(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Those terms are out of date.")});
    // Acceptance comes first and the updater second, so a refused acceptance must not have led to
    // a check.
    EXPECT_EQ(checks(), 0);
    EXPECT_FALSE(page->installing());
    EXPECT_TRUE(page->agreed());

    ASSERT_TRUE(clearFaults());
    toasts.clear();
    install = page->findChild<AccentButton*>(QStringLiteral("update-gate-install"));
    install->activate();
    // Read straight after the press, before any answer: the page has to mark itself busy at once
    // and not when the server replies.
    EXPECT_TRUE(page->installing());
    redrawn();
    EXPECT_NE(named<AccentButton>(QStringLiteral("Installing\u2026")), nullptr);
    ASSERT_TRUE(rig.drive([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Thank you. The update is installing now.")});
    // The version sent is the one the status named: notice_version 3 becomes accepted_version 3.
    EXPECT_EQ(member(member(serverState(), "privacy"), "accepted_version"), Value(3));
    EXPECT_EQ(desktopCalls(QStringLiteral("setTermsGate")), std::vector<QString>{QStringLiteral("0")});
    // Just one, although the button was pressed twice: the refused try never got as far as the
    // updater.
    EXPECT_EQ(checks(), 1);
    EXPECT_FALSE(page->installing());
    // The reload finds the terms agreed: the plain update card is back.
    ASSERT_TRUE(
        rig.drive([&] { return page->findChild<QWidget*>(QStringLiteral("update-now")) != nullptr; }));
}

TEST_F(UpdatesPageTest, AgreeAndUpdateThatCannotInstallFreesTheButtonAtOnce)
{
    ASSERT_TRUE(
        rig.patch(Value{{"updates", {{"available", true}, {"terms_gate", true}, {"notice_version", 3}}}}));
    open();
    named<QCheckBox>(kAgree)->click();
    redrawn();
    framework.failCheck = true;
    // The server takes the acceptance here and only the updater refuses. The page must then report
    // the failed start and not give its thanks.
    ASSERT_TRUE(settleAfter(
        [&] { page->findChild<AccentButton*>(QStringLiteral("update-gate-install"))->activate(); }));
    EXPECT_FALSE(page->installing());
    EXPECT_EQ(toasts, QStringList{BridgeUpdates::kUpdateNotStartedText});
}

TEST_F(UpdatesPageTest, UpdateCheckSwitchShowsWhatTheServerHolds)
{
    open();
    ASSERT_TRUE(switchNamed(QStringLiteral("Check for updates"))->value());

    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Check for updates"))->toggle(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Update checks off.")});
    // Told once, after the server had stored the change. The refused toggle further down leaves
    // the count at 1, which shows that the server is asked before the updater.
    EXPECT_EQ(desktopCalls(QStringLiteral("setUpdaterAutomaticChecks")),
              std::vector<QString>{QStringLiteral("false")});
    EXPECT_FALSE(switchNamed(QStringLiteral("Check for updates"))->value());
    EXPECT_TRUE(
        shows(QStringLiteral("Off. Oru does not check on its own. You can still check by hand below.")));

    // Refused: the updater is left alone and the switch shows the reloaded value.
    ASSERT_TRUE(rig.fault(Value{{"method", "POST"}, {"path", "/v1/admin/update-check"}, {"status", 500}}));
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Check for updates"))->toggle(); }));
    // The list still holds the toast of the first toggle, so only the last entry belongs to this
    // one.
    EXPECT_EQ(toasts.last(), QStringLiteral("Couldn\u2019t save. Try again in a moment."));
    EXPECT_EQ(desktopCalls(QStringLiteral("setUpdaterAutomaticChecks")).size(), 1u);
    EXPECT_FALSE(switchNamed(QStringLiteral("Check for updates"))->value());
}

// The updater and the bridge follow a switch the server took even when the page went at once; only the
// toast needs the page.
TEST_F(UpdatesPageTest, ASwitchWhosePageWentStillReachesTheUpdater)
{
    struct Case {
        const char* name;
        const char* desktopCall;
        const char* sent;
    } cases[] = {
        {"Check for updates", "setUpdaterAutomaticChecks", "false"},
        {"Get beta updates", "setBetaUpdates", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        toasts.clear();
        // The page is deleted directly after the toggle, while the request is still under way.
        // What follows must therefore run without the page's help.
        switchNamed(QString::fromLatin1(c.name))->toggle();
        QPointer<UpdatesPage> gone(page);
        delete page;
        page = nullptr;
        ASSERT_TRUE(rig.drive([&] { return !desktopCalls(QString::fromLatin1(c.desktopCall)).empty(); }))
            << "the updater was never told";
        EXPECT_EQ(desktopCalls(QString::fromLatin1(c.desktopCall)),
                  std::vector<QString>{QString::fromLatin1(c.sent)});
        // Only the beta switch has a second follower: the bridge's own listing has to move to the
        // beta channel as well.
        if (QByteArray(c.desktopCall) == "setBetaUpdates")
            EXPECT_TRUE(rig.drive([&] {
                return rig.bridge->family().nooks() && isTrue(member(*rig.bridge->family().nooks(), "beta"));
            })) << "the Vozur tab never followed";
        EXPECT_TRUE(gone.isNull());
        EXPECT_TRUE(toasts.isEmpty());
        TearDown();
    }
}

TEST_F(UpdatesPageTest, AutomaticInstallIsStoredAtOnceWithoutAToast)
{
    open();
    ASSERT_FALSE(switchNamed(QStringLiteral("Install updates automatically"))->value());
    switchNamed(QStringLiteral("Install updates automatically"))->toggle();
    // No flow has to be waited for, only the redraw: the setting is kept by the updater on this
    // side and is never sent through a server answer.
    redrawn();
    EXPECT_TRUE(switchNamed(QStringLiteral("Install updates automatically"))->value());
    EXPECT_TRUE(updater->autoInstallEnabled());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(UpdatesPageTest, BetaChannelChangeBacksUpThenReloadsVozur)
{
    open();
    // The dashboard's own refresh read the listing off the beta channel.
    ASSERT_TRUE(rig.drive([&] { return rig.bridge->family().nooks().has_value(); }));
    // Both the listing and the switch have to start off beta, or the checks after the change would
    // prove nothing.
    ASSERT_FALSE(isTrue(member(*rig.bridge->family().nooks(), "beta")));
    ASSERT_FALSE(switchNamed(QStringLiteral("Get beta updates"))->value());

    switchNamed(QStringLiteral("Get beta updates"))->toggle();
    EXPECT_TRUE(page->switchingChannel());
    redrawn();
    EXPECT_TRUE(shows(QStringLiteral("Making a backup first\u2026")));
    // While the backup runs the switch has no action, so the channel cannot be changed again
    // halfway through.
    EXPECT_FALSE(switchNamed(QStringLiteral("Get beta updates"))->hasAction());

    ASSERT_TRUE(rig.drive([&] { return !toasts.isEmpty(); }));
    redrawn();
    EXPECT_EQ(toasts,
              QStringList{QStringLiteral(
                  "Beta updates on. Oru made a backup first, and Vozur now has its own tab. Beta builds "
                  "may have problems, and you stay on beta until the next official release.")});
    EXPECT_FALSE(page->switchingChannel());
    // The change has to reach three holders: the server's state, the desktop updater and the
    // bridge's listing. The switch follows later, with the reload.
    EXPECT_TRUE(isTrue(member(member(serverState(), "updates"), "beta_updates")));
    EXPECT_EQ(desktopCalls(QStringLiteral("setBetaUpdates")), std::vector<QString>{QStringLiteral("true")});
    EXPECT_TRUE(isTrue(member(*rig.bridge->family().nooks(), "beta")));
    ASSERT_TRUE(rig.drive([&] {
        // The reload replaces the switch, so old ones are cleared away on each round before the
        // new value is read.
        redrawn();
        return switchNamed(QStringLiteral("Get beta updates"))->value();
    }));

    // Refused: the server's words, the updater untouched, still on beta.
    ASSERT_TRUE(rig.fault(Value{{"method", "POST"},
                                {"path", "/v1/admin/update-channel"},
                                {"status", 409},
                                {"body", {{"detail", "No room for a backup."}}}}));
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Get beta updates"))->toggle(); }));
    EXPECT_EQ(toasts.last(), QStringLiteral("No room for a backup."));
    // Still the one call from the accepted change: a refusal must not reach the updater.
    EXPECT_EQ(desktopCalls(QStringLiteral("setBetaUpdates")).size(), 1u);
    EXPECT_FALSE(page->switchingChannel());
    EXPECT_TRUE(switchNamed(QStringLiteral("Get beta updates"))->hasAction());
}

TEST_F(UpdatesPageTest, OnlyTheMakersReleaseNotesAreOpened)
{
    // A plain http link is refused even on a known host, and so is a host that merely begins with
    // the known name, so comparing beginnings would not do. A number is no address at all. The
    // link is shown in each case and the decision falls at the press.
    struct Case {
        Value notes;
        bool opened;
    } cases[] = {
        {"https://oruserver.example/notes/2.0", true},
        {"https://news.oru.example/2.0", true},
        {"http://oruserver.example/notes/2.0", false},
        {"https://oruserver.example.evil.example/notes", false},
        {"", false},
        {42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes.dump());
        ASSERT_TRUE(clearFaults());
        ASSERT_TRUE(serveStatus(Value{{"available", true}, {"notes", c.notes}}));
        open();
        // The hooks live as long as the bridge and keep their entries from case to case, so the
        // list is emptied before each press.
        hooks->opened.clear();
        toasts.clear();
        named<Press>(kNotesLink)->activate();
        EXPECT_EQ(hooks->opened.size(), c.opened ? 1u : 0u);
        EXPECT_EQ(toasts, c.opened ? QStringList()
                                   : QStringList{QStringLiteral("Couldn\u2019t open the release notes.")});
        TearDown();
    }
}

// Agreed is agreed: the acceptance reaches the server and the updater still installs once the page has
// gone, but nothing is said for the page.
TEST_F(UpdatesPageTest, AnAgreementWhosePageWentStillInstallsAndSaysNothing)
{
    ASSERT_TRUE(
        rig.patch(Value{{"updates", {{"available", true}, {"terms_gate", true}, {"notice_version", 3}}}}));
    open();
    named<QCheckBox>(kAgree)->click();
    redrawn();
    page->findChild<AccentButton*>(QStringLiteral("update-gate-install"))->activate();
    ASSERT_TRUE(page->installing());
    QPointer<UpdatesPage> gone(page);
    delete page;
    page = nullptr;
    // Waits on the server's state and not on the page, which can no longer signal that its flow
    // has ended.
    ASSERT_TRUE(rig.drive([&] {
        return !member(member(serverState(), "privacy"), "accepted_version").is_null() &&
               member(member(serverState(), "privacy"), "accepted_version") == Value(3);
    }));
    // The install is the flow's last step: once the updater was asked, nothing else is left to say.
    EXPECT_TRUE(rig.drive([&] { return checks() == 1; }));
    // Lets events still in the queue run first, so a late toast would be caught by the check
    // below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(toasts.isEmpty());
}

// Where a widget inside `card` lies outside its parent or on a shown sibling: a row its layout made no room
// for is drawn over the next, or cut away by its parent.
QStringList misplaced(QWidget* card)
{
    QStringList out;
    const auto name = [](const QWidget* w) {
        const QString said = w->accessibleName();
        return QString::fromLatin1(w->metaObject()->className()) +
               (said.isEmpty() ? QString() : QStringLiteral(" \"") + said + QLatin1Char('"'));
    };
    // The card itself is the first parent, so its own rows are checked along with everything
    // nested deeper.
    QList<QWidget*> parents{card};
    parents += card->findChildren<QWidget*>();
    for (QWidget* parent : std::as_const(parents)) {
        if (!parent->isVisible())
            continue;
        QList<QWidget*> shown;
        // Siblings are compared only with each other, hence direct children. Hidden and empty
        // widgets draw nothing, and windows of their own are not placed by the parent.
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->isWindow() && !child->size().isEmpty())
                shown << child;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // Both rectangles are in the parent's coordinates: rect starts at 0,0 and a child's
            // geometry is relative to it.
            if (!parent->rect().contains(shown[i]->geometry()))
                out << name(shown[i]) + QStringLiteral(" lies outside ") + name(parent);
            // Starting at i + 1 reports each pair once. Touching is allowed: a row 10 high at y 0
            // covers 0 to 9, so a neighbour at 10 passes and one at 9 is reported.
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                if (shown[i]->geometry().intersects(shown[j]->geometry()))
                    out << name(shown[i]) + QStringLiteral(" overlaps ") + name(shown[j]);
        }
    }
    return out;
}

// The agreement's card lays out whole in the main window's frame: the window is as wide as the host makes it
// (its one width) and wider. Both links, the body and the box's words are drawn where the card made room for
// them, and the view check reads every text whole.
TEST_F(UpdatesPageTest, TheAgreementsCardIsWholeAtTheWindowsWidth)
{
    ASSERT_TRUE(rig.patch(Value{
        {"updates",
         {{"available", true}, {"terms_gate", true}, {"notice_version", 3}, {"latest_version", "2.0"}}}}));
    // Set before the frame is built, because here the frame makes the page from the route; open is
    // not used.
    rig.bridge->routes().setRoute(QStringLiteral("Settings/Updates"));
    for (const int width : {440, 720}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (dark ? " dark" : " light"));
            kit = std::make_unique<KitWindow>(dark);
            kit->window->resize(width, 760);
            // No margins here or on the glass below, so the frame gets the window's full width,
            // 440 or 720.
            kit->layout->setContentsMargins(0, 0, 0, 0);
            // On the window's glass, as the frame is drawn: its foot fades to what lies behind.
            auto* glass = kit->put(new FakeDesktopGlass(dark));
            auto* frame = new PanelView(*rig.bridge);
            (new QVBoxLayout(glass))->addWidget(frame);
            glass->layout()->setContentsMargins(0, 0, 0, 0);
            kit->show();
            ASSERT_TRUE(rig.drive([&] {
                // Fetched again on each round, since the frame may not hold the page yet; the cast
                // gives null until it is an updates page.
                page = qobject_cast<UpdatesPage*>(frame->page());
                return page && !page->loading();
            }));
            redrawn();
            QWidget* gate = page->findChild<QCheckBox*>(QStringLiteral("update-gate-agree"));
            ASSERT_TRUE(gate);
            QWidget* card = gate;
            // Climbs from the checkbox to the nearest Tile around it, which is the card to be
            // measured. Without one the climb ends in null and the assertion fails.
            while (card && !qobject_cast<Tile*>(card))
                card = card->parentWidget();
            ASSERT_TRUE(card);
            png(QStringLiteral("updates_page_terms_%1_%2").arg(width).arg(dark ? "dark" : "light"));
            // Compared with an empty list instead of testing isEmpty, so a failure prints which
            // widgets are misplaced.
            EXPECT_EQ(misplaced(card), QStringList());
            for (const char* id : {"update-gate-read-privacy", "update-gate-read-terms"}) {
                auto* link = card->findChild<QPushButton*>(QString::fromLatin1(id));
                ASSERT_TRUE(link && link->isVisible()) << id;
                // A link squeezed below its size hint would cut its text without overlapping
                // anything, which misplaced cannot notice.
                EXPECT_GE(link->height(), link->sizeHint().height()) << id;
            }
            TearDown();
        }
    }
}

TEST_F(UpdatesPageTest, PagesInLightAndDark)
{
    struct Case {
        const char* name;
        Value updates;
    } cases[] = {
        {"updates_page_ready",
         {{"available", true},
          {"latest_version", "2.0"},
          {"latest_build", 412},
          {"notes", "https://oruserver.example/notes/2.0"},
          {"notes_text", "Faster photo search and calmer alerts."},
          {"current_notes_summary", "Backups got smaller and quicker."},
          {"current_notes_points", {"Backups skip files that did not change", "Quieter alerts at night"}}}},
        {"updates_page_terms",
         {{"available", true}, {"terms_gate", true}, {"notice_version", 3}, {"latest_version", "2.0"}}},
        {"updates_page_current", {{"available", false}}},
    };
    for (const Case& c : cases) {
        // Patched once per case and read by both themes, so the light and dark pictures show the
        // same content.
        ASSERT_TRUE(rig.patch(Value{{"updates", c.updates}}));
        for (bool dark : {false, true}) {
            open(dark);
            expectPictureIn(png(QString::fromLatin1(c.name) +
                                (dark ? QStringLiteral("_dark") : QStringLiteral("_light"))),
                            dark);
            TearDown();
        }
    }
}

} // namespace
} // namespace oru::test
