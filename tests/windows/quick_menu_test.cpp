/*
 * Builds a real quick menu in a test window and checks what it draws and what it sends for a given
 * view model. Each test makes a QuickFixture, whose link reads the fixture's own model and appends
 * every outgoing call to one list. Assigning a new model changes nothing on screen until rebuild()
 * is called, after which the test reads the widgets or the list. Height reports land in the same
 * list as button presses, so tests clear it just before an action whose calls they count. Focus,
 * key and painting checks show the window first, then let events run through settle() or a timed
 * wait.
 */
#include "app/core/picture_memo.h"
#include "app/shell/cards/away_row.h"
#include "app/shell/cards/stat_row.h"
#include "app/shell/cards/status_card.h"
#include "app/shell/cards/today_card.h"
#include "app/shell/cards/update_card.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/big_button.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/focus/focus_ring.h"
#include "app/windows/quick_menu.h"
#include "shell/gallery_support.h"
#include "support/accessible_walk.h"
#include "support/fake_clock.h"
#include "support/held_decodes.h"
#include "support/picture_checks.h"
#include "support/view_check.h"

#include <QBuffer>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using oru::Value;
using oru::test::findByName;

namespace {

// One call the menu made through its link. Entries stay in the order they were made, so tests can
// check sequence as well as content.
struct Sent {
    QString kind; // "intent" or "window"
    QString name;
    Value args;
};

// A quick menu over a view model the test sets, recording what it sends.
struct QuickFixture {
    // The link's lambdas hold this, so a fixture has to stay where it was built: a copy or a moved
    // one would still read and fill the old object.
    explicit QuickFixture(Value vm = Value::object(), bool dark = false) : model(std::move(vm)), win(dark)
    {
        oru::QuickMenuLink link;
        // Reads the model at the time of the call, which is why a test can assign f.model and then
        // call rebuild() without touching the link.
        link.viewModel = [this] { return model; };
        link.intent = [this](const QString& n, const Value& a) { sent.push_back({"intent", n, a}); };
        link.window = [this](const QString& n, const Value& a) { sent.push_back({"window", n, a}); };
        // The host's glass stands behind the panel, so pictures read as on screen.
        auto* glass = win.put(new oru::test::FakeDesktopGlass(dark));
        // With no margins here or in the window's own layout, the menu gets the full kWidth and
        // its text wraps as it would in the panel.
        auto* glassLayout = new QVBoxLayout(glass);
        glassLayout->setContentsMargins(0, 0, 0, 0);
        menu = new oru::QuickMenu(std::move(link), clock);
        glassLayout->addWidget(menu);
        win.layout->setContentsMargins(0, 0, 0, 0);
        // 700 is only a starting height. Tests that care about the final look resize the window
        // again to the height the menu reports.
        win.window->resize(oru::QuickMenu::kWidth, 700);
    }
    void settle()
    {
        // A fixed number of passes, not a wait: work on other threads, such as picture decoding,
        // may still be unfinished afterwards and needs qWaitFor.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
        // Outside an event loop Qt leaves deferred deletes alone unless they are asked for by
        // type. Without this, widgets released through deleteLater() could still turn up in
        // findChildren() and upset the counts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    bool has(const QString& name) const { return findByName(menu, name) != nullptr; }
    bool hasText(const QString& text) const
    {
        // The text must match whole, not in part. isVisibleTo(menu) asks whether the label would
        // show if the menu did, so this also works in tests that never show the window.
        for (auto* t : menu->content()->findChildren<oru::OruText*>())
            if (t->text() == text && t->isVisibleTo(menu))
                return true;
        return false;
    }
    void press(const QString& name)
    {
        // Activates the control directly, with no mouse or focus, so the window need not be shown.
        // A failed assertion here only leaves this helper, so callers still check what was sent.
        auto* p = findByName<oru::Press>(menu, name);
        ASSERT_NE(p, nullptr) << name.toStdString();
        p->activate();
    }
    std::vector<Sent> heights() const
    {
        // Picks the height reports out by name and keeps their order, so the last one is the
        // newest.
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.name == "quickHeight")
                out.push_back(s);
        return out;
    }

    // The model and the clock are declared before the window, so they are destroyed after it and
    // the menu inside it can use them to the end.
    Value model;
    oru::test::FakeClock clock;
    oru::test::KitWindow win;
    oru::QuickMenu* menu = nullptr;
    std::vector<Sent> sent;
};

// The base model for the signed-in tests, returned by value so each can change its own copy. The
// middle "today" entry is a string instead of a map, and SignedInDetails relies on it still making
// a row.
Value signedInModel()
{
    return {{"signedIn", true},
            {"user", "Maya"},
            {"version", "1.4.2"},
            {"phase", "ready"},
            {"health", {{"kind", "good"}, {"title", "All good"}, {"line", "Everything is running."}}},
            {"away", true},
            {"today", {Value{{"type", "chat"}, {"who", "Maya"}}, "not a map", Value{{"type", "dreaming"}}}}};
}

} // namespace

// A new view model redraws the shown panel whole at once: the next frame can't show it empty (a picture of
// the locked panel once came out blank).
TEST(QuickMenu, ARedrawIsOnScreenAtOnce)
{
    // Starts from the signed-in body, so the locked panel has to replace something already on
    // screen instead of being the first thing drawn.
    QuickFixture f(Value{{"signedIn", true}, {"user", "Ada"}, {"phase", "ready"}});
    f.win.show();
    f.settle();
    f.model = Value{{"signedIn", false}, {"locked", true}, {"phase", "ready"}};
    f.menu->rebuild();
    // No turn of the event loop: this is what the next frame draws.
    EXPECT_TRUE(f.menu->content()->isVisible());
    // Rules out a pass on the old body: the signed-in panel has no such header line.
    EXPECT_TRUE(f.hasText("Locked"));
    const QStringList left = oru::test::waitingToShow(f.menu);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    // A new child widget is 100 by 30 in Qt until something sizes it, so a height over 200 shows
    // that the layout has already run.
    EXPECT_GT(f.menu->content()->height(), 200) << "laid out in the panel";
}

// The signed-in person's picture is decoded away from the window's thread: the menu is drawn with the
// initial and the picture comes into it.
TEST(QuickMenu, TheAccountPictureComesWithoutHoldingTheMenu)
{
    const std::string url = oru::test::pngDataUrl(QSize(300, 300), QColor(0xB2, 0x54, 0x2A));
    QuickFixture f(Value{{"signedIn", true}, {"user", "Ada"}, {"phase", "ready"}, {"avatar", url}});
    auto* avatar = f.menu->findChild<oru::Avatar*>();
    ASSERT_NE(avatar, nullptr);
    // The window's decodes held: a picture decoded on the window's own thread would be there at once, one
    // decoded by the decoder comes only once let go.
    oru::test::HeldDecodes decodes(oru::PictureMemo::of(*avatar->window()));
    f.win.show();
    // Showing must not rebuild the menu. If it did, the pointer taken above would belong to a
    // replaced avatar and the checks below would say nothing about the one on screen.
    ASSERT_EQ(f.menu->findChild<oru::Avatar*>(), avatar);
    // Waits until the request has reached the decoder. Checking hasImage() any earlier would pass
    // even if no decode had been asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes.held() == 1; }, 10000));
    EXPECT_FALSE(avatar->hasImage()) << "decoded on the window's thread";
    decodes.letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return avatar->hasImage(); }, 10000));
    // The same object now has the picture, so it was set on the existing avatar and didn't come
    // through a rebuild.
    EXPECT_EQ(f.menu->findChild<oru::Avatar*>(), avatar) << "in place";
}

// Counts the frames avatars are drawn in, and those drawn with their letter.
struct AvatarPaints : QObject {
    // A filter on the application sees the events of every widget, so avatars made by later
    // rebuilds are counted without being registered one by one.
    AvatarPaints() { qApp->installEventFilter(this); }
    ~AvatarPaints() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs before the avatar handles the paint event, so hasImage() tells what this
        // very frame is about to draw.
        if (event->type() == QEvent::Paint)
            if (auto* avatar = qobject_cast<oru::Avatar*>(watched)) {
                ++paints;
                letters += avatar->hasImage() ? 0 : 1;
                painted.insert(avatar);
            }
        // Must stay false: returning true would swallow the event, and the avatars would never be
        // painted.
        return false;
    }
    int paints = 0;
    int letters = 0;
    // Holds addresses for comparison only. They are never followed, since a rebuild may have
    // deleted the avatar behind one.
    QSet<const QObject*> painted;
};

// Every view model rebuilds the menu with a new avatar: a picture the window decoded before is in it from
// its first frame, on a rebuild and on a reopen, and never decoded again, even with the decoder held busy.
TEST(QuickMenu, ARebuiltMenuNeverDrawsTheLetterForAPictureItHad)
{
    const std::string url = oru::test::pngDataUrl(QSize(512, 512), QColor(0xB2, 0x54, 0x2A));
    // The models differ only in their version, \"1.4.1\" then \"1.4.2\" and so on, while the
    // picture's URL stays the same. Each rebuild therefore has a changed model but no new picture
    // to decode.
    const auto model = [&url](int version) {
        return Value{{"signedIn", true},
                     {"user", "Ada"},
                     {"phase", "ready"},
                     {"avatar", url},
                     {"version", "1.4." + std::to_string(version)}};
    };
    QuickFixture f(model(0));
    f.win.show();
    auto* first = f.menu->content()->findChild<oru::Avatar*>();
    ASSERT_NE(first, nullptr);
    // The picture has to be decoded once before the decoder is held, or there would be nothing
    // kept for the rebuilds to use.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasImage(); }, 10000));
    // From here on a new decode would stay held, so a rebuilt avatar can only have its image from
    // the earlier one.
    oru::test::HeldDecodes decodes(oru::PictureMemo::of(*first->window()));
    // Starts counting after the first picture is in, so letters drawn while it was being decoded
    // don't count against the rebuilds.
    AvatarPaints paints;
    const auto rebuilt = [&](const char* why, int version) {
        SCOPED_TRACE(why);
        f.model = model(version);
        f.menu->rebuild();
        // Looked up again after each rebuild, and under content(), so that the avatar found is the
        // one in the panel now in use.
        auto* avatar = f.menu->content()->findChild<oru::Avatar*>();
        ASSERT_NE(avatar, nullptr);
        // Checked before any event runs. An image that arrived a moment later would already have
        // cost one frame with the letter.
        EXPECT_TRUE(avatar->hasImage()) << "before its first frame";
        // Waits for a real paint of this avatar. Without it the letter count at the end could be
        // zero just because nothing was drawn.
        EXPECT_TRUE(QTest::qWaitFor([&] { return paints.painted.contains(avatar); }, 10000));
        EXPECT_TRUE(avatar->hasImage());
    };
    for (int version = 1; version <= 3; ++version)
        rebuilt("a new view model", version);
    // Reopening hides and shows the same window, so whatever was kept for that window should still
    // serve the next rebuild.
    f.win.window->hide();
    f.win.show();
    rebuilt("reopened", 4);
    EXPECT_EQ(paints.letters, 0) << "of " << paints.paints << " frames";
    EXPECT_EQ(decodes.held(), 0) << "decoded again";
}

// Each case builds a fresh menu from one model and checks every row, both those expected and those
// that must be absent. The window is never shown.
TEST(QuickMenu, RowsFollowTheViewModel)
{
    struct Case {
        const char* what;
        Value vm;
        const char* headerLine;
        const char* trailing; // the sign-in button's label, or none
        // Stands for a whole group: the lock button, the phone button, the away row and the gear's
        // \"Settings…\" name come and go together.
        bool signedInBody;
        bool chips, stats, updateLine, awayLine, today;
    };
    // One entry gives one StatRow. The empty array in a later case gives none.
    const Value stats = Value::array({Value{{"label", "Requests"}, {"value", 42}, {"sub", "today"}}});
    // Only a boolean true counts as signed in, so 1 falls back to the signed-out body, while true
    // wins over both locked and phase. Locked sets the header line even with the server down, but
    // the button also depends on phase: \"ready\" with locked gives \"Unlock…\", \"ready\" or
    // \"needsLogin\" without it gives \"Sign in…\", and the other phases here give no button.
    const std::vector<Case> cases = {
        {"empty model", Value::object(), "Signed out", nullptr, false, false, false, false, false, false},
        {"signedIn not exactly true",
         {{"signedIn", 1}, {"phase", "ready"}},
         "Signed out",
         "Sign in…",
         false,
         false,
         false,
         false,
         false,
         false},
        {"signed in wins over phase and lock",
         {{"signedIn", true}, {"locked", true}, {"phase", "probing"}, {"user", "Ada"}},
         "Signed in as Ada",
         nullptr,
         true,
         false,
         false,
         false,
         false,
         true},
        {"ready and locked",
         {{"phase", "ready"}, {"locked", true}},
         "Locked",
         "Unlock…",
         false,
         false,
         false,
         false,
         false,
         false},
        {"needs login",
         {{"phase", "needsLogin"}, {"locked", false}},
         "Signed out",
         "Sign in…",
         false,
         false,
         false,
         false,
         false,
         false},
        {"probing", {{"phase", "probing"}}, "Signed out", nullptr, false, false, false, false, false, false},
        {"server down, locked",
         {{"phase", "serverDown"}, {"locked", true}},
         "Locked",
         nullptr,
         false,
         false,
         false,
         false,
         false,
         false},
        {"retired", {{"phase", "retired"}}, "Signed out", nullptr, false, false, false, false, false, false},
        {"glance with everything",
         {{"phase", "needsLogin"},
          {"glance", true},
          {"stats", stats},
          {"updateAvailable", true},
          {"updateVersion", "2.0"},
          {"awayWord", "On"},
          {"today", Value::array()},
          {"health", {{"kind", "good"}, {"title", "All good"}, {"chips", {"3 people"}}}}},
         "Signed out",
         "Sign in…",
         false,
         true,
         true,
         true,
         true,
         true},
        {"glance, empty stats, no away word",
         {{"phase", "ready"}, {"glance", true}, {"stats", Value::array()}},
         "Signed out",
         "Sign in…",
         false,
         false,
         false,
         false,
         false,
         true},
        {"update without glance",
         {{"phase", "ready"}, {"updateAvailable", true}},
         "Signed out",
         "Sign in…",
         false,
         false,
         false,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuickFixture f(c.vm);
        EXPECT_TRUE(f.hasText(QString::fromUtf8(c.headerLine)));
        // Both labels are checked in every case, so a case expecting \"Unlock…\" also proves that
        // \"Sign in…\" is absent. A null trailing makes the expected value false for both before
        // it is ever read as text.
        for (const char* label : {"Sign in…", "Unlock…"})
            EXPECT_EQ(f.has(QString::fromUtf8(label)),
                      c.trailing && QString::fromUtf8(label) == QString::fromUtf8(c.trailing))
                << label;
        EXPECT_EQ(f.has("Lock now"), c.signedInBody);
        EXPECT_EQ(f.has("Connect a phone"), c.signedInBody);
        EXPECT_EQ(f.menu->findChildren<oru::AwayRow*>().size(), c.signedInBody ? 1 : 0);
        EXPECT_TRUE(f.has("Open Oru"));
        EXPECT_EQ(f.has("Settings…"), c.signedInBody) << "the gear opens the settings";
        EXPECT_EQ(f.has("Open Oru Server"), !c.signedInBody) << "the gear brings the window forward";
        EXPECT_TRUE(f.has("Quit Oru Server"));
        auto cards = f.menu->findChildren<oru::StatusCard*>();
        // Fatal on purpose of the index below: cards[0] would be out of range on an empty list.
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(!cards[0]->chips().isEmpty(), c.chips);
        EXPECT_EQ(f.menu->findChildren<oru::StatRow*>().size(), c.stats ? 1 : 0);
        EXPECT_EQ(f.hasText("Version 2.0 is ready"), c.updateLine);
        // The update line and the away line are each one ReadOnlyLine, so \"glance with
        // everything\" expects 1 + 1 = 2 and a signed-in body expects 0.
        EXPECT_EQ(f.menu->findChildren<oru::ReadOnlyLine*>().size(), int(c.updateLine) + int(c.awayLine));
        // The card depends on the body or on glance, not on having entries: \"glance, empty
        // stats\" has no \"today\" key and still expects one.
        EXPECT_EQ(f.menu->findChildren<oru::TodayCard*>().size(), c.today ? 1 : 0);
        // No case here is both signed in and offered an update. Signed out, an update shows as a
        // read-only line at most.
        EXPECT_TRUE(f.menu->findChildren<oru::UpdateCard*>().isEmpty());
    }
}

// Checks one signed-in menu twice: first with away access and a version, then rebuilt with both
// taken out and an update offered.
TEST(QuickMenu, SignedInDetails)
{
    Value vm = signedInModel();
    QuickFixture f(vm);
    auto today = f.menu->findChildren<oru::TodayCard*>();
    ASSERT_EQ(today.size(), 1);
    EXPECT_EQ(today[0]->rowCount(), 3); // a non-map element still makes a row, as an empty map
    // Three entries fit without a link to the rest.
    EXPECT_EQ(today[0]->showAllLink(), nullptr);
    auto away = f.menu->findChildren<oru::AwayRow*>();
    ASSERT_EQ(away.size(), 1);
    // Asked relative to the row, because the window is not shown and plain isVisible() would be
    // false for every widget.
    ASSERT_TRUE(away[0]->switchControl()->isVisibleTo(away[0]));
    EXPECT_TRUE(f.hasText("Oru Server 1.4.2"));
    EXPECT_TRUE(f.menu->findChildren<oru::UpdateCard*>().isEmpty());

    // Away missing: a row without a switch. Update offered: the card, without a What's new link.
    vm.erase("away");
    vm["updateAvailable"] = true;
    vm["updateVersion"] = "2.1";
    vm["version"] = "";
    f.model = vm;
    f.menu->rebuild();
    // Lets the replaced widgets go before counting. Rows still waiting for deletion could be found
    // next to the new ones and break the sizes of 1 below.
    f.settle();
    away = f.menu->findChildren<oru::AwayRow*>();
    ASSERT_EQ(away.size(), 1);
    EXPECT_FALSE(away[0]->switchControl()->isVisibleTo(away[0]));
    auto update = f.menu->findChildren<oru::UpdateCard*>();
    ASSERT_EQ(update.size(), 1);
    EXPECT_EQ(update[0]->whatsNewLink(), nullptr);
    EXPECT_TRUE(f.hasText("Oru Server"));
    // hasText compares whole strings, so this catches a footer that keeps the space before a
    // version that is empty.
    EXPECT_FALSE(f.hasText("Oru Server "));
}

// Covers the read-only lines of the signed-out glance when the values are not the expected
// strings.
TEST(QuickMenu, SignedOutLines)
{
    struct Case {
        Value updateVersion;
        Value awayWord;
        const char* updateTitle;
        const char* awayValue;
    };
    // Only a string version gets into the title: \"3.0\" does, while a missing one and the number
    // 7 both give the general wording. The away word is shown whatever its type, so true reads
    // \"true\" and 12 reads \"12\".
    const std::vector<Case> cases = {
        {"3.0", "Off", "Version 3.0 is ready", "Off"},
        {nullptr, true, "An update is ready", "true"},
        {7, 12, "An update is ready", "12"},
    };
    for (const Case& c : cases) {
        Value vm = {{"glance", true}, {"updateAvailable", true}, {"awayWord", c.awayWord}};
        // A null in the table means the key is left out of the model altogether, not that it is
        // present with a null value.
        if (!c.updateVersion.is_null())
            vm["updateVersion"] = c.updateVersion;
        QuickFixture f(vm);
        EXPECT_TRUE(f.hasText(QString::fromUtf8(c.updateTitle))) << c.updateTitle;
        EXPECT_TRUE(f.hasText("Sign in to install"));
        EXPECT_TRUE(f.hasText(QString::fromUtf8(c.awayValue))) << c.awayValue;
    }
}

// Pins the route as well as the name: a signed-out gear, \"Sign in…\" and \"Unlock…\" go through
// the link's window call, and the other controls here through its intent call.
TEST(QuickMenu, ControlsSendTheirIntents)
{
    struct Case {
        Value vm;
        const char* control;
        const char* kind;
        const char* name;
        Value args;
    };
    const Value in = signedInModel();
    const Value out = {{"phase", "ready"}};
    const Value locked = {{"phase", "ready"}, {"locked", true}};
    const std::vector<Case> cases = {
        {in, "Lock now", "intent", "lock", Value::object()},
        {in, "Settings…", "intent", "openSettings", Value::object()},
        {out, "Open Oru Server", "window", "showMain", Value::object()},
        {out, "Sign in…", "window", "showMain", Value::object()},
        {locked, "Unlock…", "window", "showMain", Value::object()},
        {in, "Connect a phone", "intent", "openConnect", Value::object()},
        {in, "Open Oru", "intent", "openOru", Value::object()},
        {out, "Open Oru", "intent", "openOru", Value::object()},
        {in, "Quit Oru Server", "intent", "quit", Value::object()},
        {out, "Quit Oru Server", "intent", "quit", Value::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        QuickFixture f(c.vm);
        // Building the menu may already have reported a height. Clearing leaves just what the
        // press sends, so a count of one also rules out a press that sends twice.
        f.sent.clear();
        f.press(QString::fromUtf8(c.control));
        ASSERT_EQ(f.sent.size(), 1u);
        EXPECT_EQ(f.sent[0].kind, c.kind);
        EXPECT_EQ(f.sent[0].name, c.name);
        // The arguments are an empty object, which is not equal to null, so a control that sends
        // no object at all fails here.
        EXPECT_EQ(f.sent[0].args, c.args);
    }
}

// The same controls reached by keys alone and by assistive actions alone; every control the menu shows is
// named, focusable and on the Tab path.
TEST(QuickMenu, ControlsAnswerKeysAndAssistiveActionsAlike)
{
    struct Case {
        Value vm;
        const char* control;
        const char* name;
    };
    const Value in = signedInModel();
    const Value out = {{"phase", "ready"}};
    const std::vector<Case> cases = {
        {in, "Lock now", "lock"},
        {in, "Settings…", "openSettings"},
        {in, "Connect a phone", "openConnect"},
        {in, "Open Oru", "openOru"},
        {out, "Sign in…", "showMain"},
        {in, "Quit Oru Server", "quit"},
    };
    // Each control is tried in a fresh menu for each way of reaching it, so no press can depend on
    // the state left by another.
    for (bool keys : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.control) + (keys ? " by keys" : " by assistive action"));
            QuickFixture f(c.vm);
            f.win.show();
            // Key events go to the focus widget, and there is none until the window is active, so
            // the test waits for that before it sends keys.
            QApplication::setActiveWindow(f.win.window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(f.win.window.get()));
            f.settle();
            // Looks at the whole menu, not just the control under test, and before anything is
            // pressed.
            const QStringList problems = oru::test::accessibilityProblems(f.menu);
            EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
            f.sent.clear();
            if (keys) {
                // Reaching the control by Tab is part of the check: setting focus on it directly
                // would hide a gap in the Tab path.
                ASSERT_TRUE(oru::test::tabTo(f.win.window.get(), QString::fromUtf8(c.control)));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            } else {
                // Found and pressed through the accessible tree, with no focus moved first, as an
                // assistive tool may do it.
                ASSERT_TRUE(oru::test::doAccessibleAction(f.menu, QString::fromUtf8(c.control),
                                                          QAccessibleActionInterface::pressAction()));
            }
            ASSERT_EQ(f.sent.size(), 1u);
            EXPECT_EQ(f.sent[0].name, c.name);
        }
    }
}

// The panel opens with the keys on its first control below the header, never on "Lock now" nor on the box
// round its content: a Return right after opening does what that control says. The ring waits for a key;
// Tab walks on from there, and a rebuild from a new view model keeps the keys on the same control.
TEST(QuickMenu, OpensWithTheKeysOnItsFirstContentControl)
{
    // The three names are the focus on opening, after one Tab and after two. For the locked model
    // that is \"Unlock…\", \"Open Oru\", then \"Quit Oru Server\".
    struct Case {
        Value vm;
        const char* first;
        const char* sends; // what Return right after opening sends
        const char* second;
        const char* third;
    };
    const std::vector<Case> cases = {
        {signedInModel(), "Connect a phone", "openConnect", "Open Oru", "Away-from-home access"},
        {Value{{"phase", "ready"}, {"locked", true}}, "Unlock…", "showMain", "Open Oru", "Quit Oru Server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        QuickFixture f(c.vm);
        f.win.show();
        QApplication::setActiveWindow(f.win.window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.win.window.get()));
        // Focus may land a moment after the window becomes active, so it is waited for and not
        // read at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000));
        QWidget* first = QApplication::focusWidget();
        EXPECT_EQ(oru::test::spokenName(first), c.first);
        EXPECT_EQ(oru::FocusRing::shownFor(first), nullptr) << "no ring before a key";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(oru::test::spokenName(QApplication::focusWidget()), c.second);
        EXPECT_NE(oru::FocusRing::shownFor(QApplication::focusWidget()), nullptr) << "ringed after Tab";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(oru::test::spokenName(QApplication::focusWidget()), c.third);
        // The rebuild replaces the widgets, so the focus is compared by spoken name; the old
        // pointer would be of no use.
        f.menu->rebuild();
        f.settle();
        EXPECT_EQ(oru::test::spokenName(QApplication::focusWidget()), c.third) << "kept across a rebuild";
        // The name alone could still match a widget of the replaced panel. This makes sure the
        // focus is inside the current one.
        EXPECT_TRUE(f.menu->content()->isAncestorOf(QApplication::focusWidget()));
    }
    // A second pass with new menus, because the Tabs above have already moved the focus away from
    // where the panel opens.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Return right after opening on ") + c.first);
        QuickFixture f(c.vm);
        f.win.show();
        QApplication::setActiveWindow(f.win.window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.win.window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000));
        f.sent.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(f.sent.size(), 1u);
        EXPECT_EQ(f.sent[0].name, c.sends);
    }
}

TEST(QuickMenu, UpdateAndAwaySend)
{
    Value vm = signedInModel();
    vm["updateAvailable"] = true;
    // Starts with away off, since turning it on sends at once. Turning it off asks first, so a
    // single click would send nothing yet.
    vm["away"] = false;
    QuickFixture f(vm);
    f.win.show();
    f.sent.clear();
    // value(0) gives a null pointer for an empty list, so a missing card fails the assertion below
    // instead of reading out of range.
    auto* update = f.menu->findChildren<oru::UpdateCard*>().value(0);
    ASSERT_NE(update, nullptr);
    update->button()->activate();
    auto* away = f.menu->findChildren<oru::AwayRow*>().value(0);
    ASSERT_NE(away, nullptr);
    QTest::mouseClick(away->switchControl(), Qt::LeftButton);
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[0].name, "updateNow");
    EXPECT_EQ(f.sent[1].name, "setAway");
    // The intent carries the state asked for, not the one before the click: away was false, so
    // \"on\" is true.
    EXPECT_EQ(f.sent[1].args, (Value{{"on", true}}));
}

// The gear's action is fixed when the menu is built. If it read the model at the press, this one
// would give \"showMain\", which wouldn't match the \"Settings…\" name the person saw.
TEST(QuickMenu, GearKeepsTheActionOfTheModelItWasBuiltFrom)
{
    QuickFixture f(signedInModel());
    f.model = {{"phase", "needsLogin"}}; // a newer model on its way, not yet rebuilt
    f.sent.clear();
    f.press("Settings…");
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].name, "openSettings");
}

TEST(QuickMenu, ReportsItsHeightOnlyWhenItChanges)
{
    QuickFixture f(Value{{"phase", "ready"}});
    f.win.show();
    f.settle();
    auto first = f.heights();
    // Opening and settling give exactly one report, not one for each layout pass on the way.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].args["height"].is_number_float());
    const double h = first[0].args["height"].get<double>();
    EXPECT_GT(h, 100);
    // The reported height may be absent, and an absent one is not equal to any number, so this
    // also proves that it is set.
    EXPECT_EQ(f.menu->reportedHeight(), h);

    // The same layout again: nothing new to say.
    f.menu->rebuild();
    f.settle();
    EXPECT_EQ(f.heights().size(), 1u);

    // A taller body: one new report with the larger height.
    f.model = signedInModel();
    // Two rebuilds before any event runs. They must end in one report, so the total goes from 1 to
    // 2, not to 3.
    f.menu->rebuild();
    f.menu->rebuild();
    f.settle();
    auto later = f.heights();
    ASSERT_EQ(later.size(), 2u);
    EXPECT_GT(later[1].args["height"].get<double>(), h);
}

TEST(QuickMenu, TheFirstReportedHeightHoldsTheWholeColumnAtThePanelsWidth)
{
    // Reported before the panel is ever shown, as when it opens the first time.
    QuickFixture f(signedInModel());
    // Settles without a show(), so the layout has to work out the column's height while the window
    // is still hidden.
    f.settle();
    ASSERT_TRUE(f.menu->reportedHeight());
    const double reported = *f.menu->reportedHeight();
    // Rounded up, because the reported height is a fraction: 412.3 has to become 413, as cutting
    // it to 412 would clip the last row.
    f.win.window->resize(oru::QuickMenu::kWidth, int(std::ceil(reported)));
    f.win.show();
    f.settle();
    QWidget* content = f.menu->content();
    // Asks the layout how much it needs at the width it really got, wrapped lines included. A
    // report made for a wider column would come out too small here.
    EXPECT_GE(reported, content->layout()->totalHeightForWidth(content->width()));
    EXPECT_TRUE(f.has("Quit Oru Server"));
    oru::test::expectSoundView(f.win.window.get(), "quick-menu-first-open");
}

TEST(QuickMenu, TheAwayConfirmationGrowsThePanel)
{
    QuickFixture f(signedInModel()); // away on
    f.win.show();
    f.settle();
    ASSERT_TRUE(f.menu->reportedHeight());
    const double closed = *f.menu->reportedHeight();
    auto* away = f.menu->findChildren<oru::AwayRow*>().value(0);
    ASSERT_NE(away, nullptr);
    QTest::mouseClick(away->switchControl(), Qt::LeftButton); // asks before turning off
    // settle() runs a bounded number of passes, so the second call leaves room for the taller row
    // to work its way up to a new height report.
    f.settle();
    f.settle();
    // Shows that the click opened the question. Without this, a growth in height could have come
    // from something else.
    ASSERT_TRUE(f.has("Keep it on"));
    ASSERT_TRUE(f.menu->reportedHeight());
    EXPECT_GT(*f.menu->reportedHeight(), closed);
    f.win.window->resize(oru::QuickMenu::kWidth, int(std::ceil(*f.menu->reportedHeight())));
    f.settle();
    oru::test::viewPng(f.win.window.get(), "quick-menu-away-confirmation-light");
}

// Draws four states in light and dark, eight pictures in all, each in a window cut to the height
// the menu itself reports.
TEST(QuickMenu, Pictures)
{
    Value glance = {{"phase", "needsLogin"},
                    {"glance", true},
                    {"version", "1.4.2"},
                    {"health",
                     {{"kind", "good"},
                      {"title", "All good"},
                      {"line", "3 people, 2 phones."},
                      {"chips", {"Model ready", "Backups on"}}}},
                    {"stats",
                     {Value{{"label", "Requests"}, {"value", 42}, {"sub", "today"}},
                      Value{{"label", "Phones"}, {"value", 2}, {"sub", "online"}}}},
                    {"updateAvailable", true},
                    {"updateVersion", "1.5.0"},
                    {"awayWord", "On"}};
    // What the bridge publishes: every entry has a type, a device and a time (the fake clock's 9:30 UTC).
    const Value today = {
        Value{{"type", "chat"}, {"who", "Ada's phone"}, {"at", "2026-03-14T09:26:00Z"}},
        Value{{"type", "daydream"}, {"who", "Oru"}, {"at", "2026-03-14T00:30:00Z"}},
        Value{{"type", "memory"}, {"who", "Mia's tablet"}, {"at", "2026-03-14T08:55:00Z"}},
        Value{{"type", "connections"}, {"who", "Ben's phone"}, {"at", "2026-03-14T04:30:00Z"}}};
    glance["today"] = today;
    Value in = signedInModel();
    // Replaces the base model's list, whose string entry and missing times would not look like
    // real rows in a picture.
    in["today"] = today;
    in["updateAvailable"] = true;
    in["updateVersion"] = "1.5.0";
    for (const auto& [name, vm] : std::vector<std::pair<QString, Value>>{
             {"quick-menu-signed-in", in},
             {"quick-menu-glance", glance},
             {"quick-menu-server-down", Value{{"phase", "serverDown"},
                                              {"version", ""},
                                              {"health",
                                               {{"kind", "offline"},
                                                {"title", "Server stopped"},
                                                {"line", "Oru Server isn't running."}}}}},
             {"quick-menu-locked",
              Value{{"phase", "ready"},
                    {"locked", true},
                    {"status", {{"title", "Locked"}, {"line", "Unlock to see your household."}}}}}}) {
        for (bool dark : {false, true}) {
            QuickFixture f(vm, dark);
            // The fixture's flag sets up the window and the glass; the theme is forced as well, so
            // that the panel and its backdrop agree.
            f.win.theme->setForced(dark ? oru::Brightness::Dark : oru::Brightness::Light);
            f.win.show();
            f.settle();
            // The order matters: the first settle produces the report, the window takes that
            // height, and the second settle lays the panel out in it before the picture.
            ASSERT_TRUE(f.menu->reportedHeight());
            f.win.window->resize(oru::QuickMenu::kWidth, int(std::ceil(*f.menu->reportedHeight())));
            f.settle();
            oru::test::viewPng(f.win.window.get(), name + (dark ? "-dark" : "-light"));
        }
    }
}
