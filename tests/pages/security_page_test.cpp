/*
 * Drives the security page against a scripted server and checks what it shows, from spinner to
 * rows, failure text and saved pictures. The page draws from two separate answers, a readiness map
 * and a flags map, and the tests hold one or the other back to fix the order in which they land. A
 * test signs in first, because the page is built over the bridge that sign-in creates, then
 * scripts the answers, opens the page and waits. What is on screen is read back as a list of
 * visible texts, after pending deletions and events have been run.
 */
#include "app/core/bridge/routes.h"
#include "app/pages/security_page.h"
#include "pages/security_pages_fixture.h"

namespace oru::test {
namespace {

const std::string kReadinessPath = "/v1/admin/security-readiness";
const std::string kFlagsPath = "/v1/admin/flags";

// Two devices behind, a grace date to come, nothing enforced yet, and a few counts.
Value fullReadiness()
{
    // The numbers are chosen to be traced to the screen: the links add up to 4 + 1 = 5 and the
    // device gate to 2 + 1 = 3, while the pairing counts differ so that the row without a code can
    // be told by its 6. The second device has no name or last use, which gives "Duv’s device" in
    // place of a form like "Vov’s iPad".
    return Value{{"since", 1773475200}, // 2026-03-14 08:00 UTC
                 {"counts",
                  {{"links", {{"tracking", 4}, {"exfil", 1}}},
                   {"web_search", {{"family_detail", 2}}},
                   {"device_gate", {{"unknown_device", 2}, {"bad_pass", 1}}},
                   {"pairing", {{"new_device_at_home_refused", 5}, {"new_device_at_home", 6}}}}},
                 {"devices",
                  {{"need_update", Value::array({{{"device_name", "iPad"},
                                                  {"person", "Vov Ambe"},
                                                  {"last_seen_at", "2026-03-13T22:00:00Z"}},
                                                 {{"person", "Duv"}}})},
                   {"enforcing", false},
                   {"grace_until", "2026-04-03T00:00:00"}}},
                 {"safety_check", {{"on", true}}}};
}

class SecurityPageTest : public SecurityPagesTest {
protected:
    // Scripts both endpoints at once. Without `flags` the flags request gets a 404, so a test that
    // leaves them out also shows that the page loads without them. A held answer stays back until
    // `http.release()`.
    void answer(const Value& readiness, bool holdReadiness = false, std::optional<Value> flags = std::nullopt,
                bool holdFlags = false)
    {
        ScriptedAnswer r = ScriptedAnswer::json(200, readiness.dump());
        r.hold = holdReadiness;
        http.on("GET", kReadinessPath, r);
        ScriptedAnswer f = flags ? ScriptedAnswer::json(200, flags->dump())
                                 : ScriptedAnswer::json(404, R"({"detail":"no"})");
        f.hold = holdFlags;
        http.on("GET", kFlagsPath, f);
    }
    // Needs `signedIn()` before it, as it dereferences the bridge. The window takes the page over,
    // and the next `open()` destroys that window, so a page pointer from an earlier call must not
    // be used afterwards.
    SecurityPage* open(bool dark = false) { return show(new SecurityPage(*bridge), dark); }
    bool loaded(SecurityPage* page)
    {
        // Only says that loading ended, not that it went well: a refused or unreadable readiness
        // gets here too, with `readiness()` empty. The flags may still be on their way, so tests
        // that depend on them wait for `flags()` separately.
        return until([page] { return !page->isLoading(); });
    }
};

// Two wordings of the same last row. `home_code` true gives the first; false, or flags not yet
// received, gives the second.
const QString kAskedRow = QStringLiteral("New devices at home asked for a code");
const QString kWithoutRow = QStringLiteral("New devices that signed in at home without a code");

// The scripted server holds answers only once per test, so each order has a test of its own.
TEST_F(SecurityPageTest, FlagsBeforeTheReadinessDrawNothingYet)
{
    signedIn();
    answer(fullReadiness(), true, Value{{"home_code", true}});
    SecurityPage* page = open();
    // Waiting for the flags to arrive is what gives the next checks their meaning: otherwise the
    // page might show only the spinner because nothing had come in at all.
    ASSERT_TRUE(until([&] { return page->flags().has_value(); }));
    EXPECT_TRUE(page->isLoading()) << "the flags alone draw nothing but the spinner";
    EXPECT_FALSE(showsText(kAskedRow));
    EXPECT_FALSE(showsText(QStringLiteral("Devices")));
    http.release();
    ASSERT_TRUE(loaded(page));
    settle();
    EXPECT_TRUE(showsText(kAskedRow));
    EXPECT_FALSE(showsText(kWithoutRow));
}

// The header is drawn anew once the readiness is in: the keys on "Back to Settings" stay on it.
TEST_F(SecurityPageTest, TheKeysStayOnBackWhenTheHeaderIsDrawnAnew)
{
    signedIn();
    answer(fullReadiness(), true, Value{{"home_code", true}});
    SecurityPage* page = open();
    // Qt reports a focus widget only for the active window, so the window has to be active before
    // focus is set and read back.
    QApplication::setActiveWindow(window->window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window.get()));
    QWidget* back = named(QStringLiteral("Back to Settings"));
    ASSERT_NE(back, nullptr);
    back->setFocus(Qt::TabFocusReason);
    http.release();
    ASSERT_TRUE(loaded(page));
    settle();
    ASSERT_TRUE(showsText(kAskedRow));
    // The control is looked up again by its name, because redrawing the header may have deleted
    // the widget `back` points to.
    EXPECT_EQ(QApplication::focusWidget(), named(QStringLiteral("Back to Settings")));
}

TEST_F(SecurityPageTest, FlagsAfterTheReadinessSwitchOnlyTheLastRow)
{
    signedIn();
    answer(fullReadiness(), false, Value{{"home_code", true}}, true);
    SecurityPage* page = open();
    ASSERT_TRUE(loaded(page));
    settle();
    EXPECT_TRUE(showsText(kWithoutRow)) << "until the flags come the last row is the one without a code";
    // Taken while the flags are still held, as the picture to compare with once they land.
    const QStringList before = texts();
    http.release();
    ASSERT_TRUE(until([&] { return page->flags().has_value(); }));
    settle();
    QStringList after = texts();
    EXPECT_TRUE(after.contains(kAskedRow));
    EXPECT_FALSE(after.contains(kWithoutRow));
    EXPECT_EQ(after.size(), before.size());
    // Everything above the last row must be the same text in the same order. With the equal size
    // checked before it, this shows that the row was replaced in place and not added. The texts
    // after the label, such as its count, are free to change.
    EXPECT_EQ(after.mid(0, after.indexOf(kAskedRow)), before.mid(0, before.indexOf(kWithoutRow)));
}

TEST_F(SecurityPageTest, ReadinessThatCannotBeReadSaysSoUnderTheHeader)
{
    signedIn();
    // Three ways to fail: an error status, valid JSON that is a list, and a map whose
    // `need_update` is a string where a list belongs. All must end in the same message.
    const std::pair<const char*, ScriptedAnswer> answers[] = {
        {"refused", ScriptedAnswer::json(500, R"({"detail":"boom"})")},
        {"not a map", ScriptedAnswer::json(200, "[1,2]")},
        {"wrong types", ScriptedAnswer::json(200, R"({"devices":{"need_update":"all of them"}})")},
    };
    for (const auto& [why, readiness] : answers) {
        SCOPED_TRACE(why);
        http.on("GET", kReadinessPath, readiness);
        http.on("GET", kFlagsPath, ScriptedAnswer::json(200, R"({"home_code":true})"));
        SecurityPage* page = open();
        ASSERT_TRUE(loaded(page));
        settle();
        EXPECT_FALSE(page->readiness().has_value());
        // The whole list is compared, so a stray row or heading would fail, even though the flags
        // are answered properly here. The third text ends in a space because the sentence about
        // unknown devices follows it when the readiness can be read.
        EXPECT_EQ(texts(), (QStringList{QStringLiteral("Settings"), QStringLiteral("Security"),
                                        QStringLiteral("What Oru’s checks noticed. "),
                                        QStringLiteral("Couldn’t load this. Try again in a moment.")}));
    }
}

TEST_F(SecurityPageTest, DrawsDevicesCountsAndWhenCountingBegan)
{
    clock.setTimeZone(QTimeZone("Europe/Berlin"));
    // Berlin is one hour ahead of UTC on this date, so now is 10:30 on March 14. The iPad's last
    // use, 22:00 UTC, is 23:00 on March 13 and reads "used yesterday"; counting began at 08:00
    // UTC, shown as 9:00 AM.
    clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC));
    signedIn();
    answer(fullReadiness(), false, Value{{"home_code", false}});
    SecurityPage* page = open();
    ASSERT_TRUE(loaded(page));
    // Missing flags and `home_code` false draw the same row, so without this wait the test could
    // pass before the false value had been received.
    ASSERT_TRUE(until([&] { return page->flags().has_value(); }));
    settle();
    const QStringList shown = texts();
    const QString strangers = QStringLiteral("Oru starts turning away devices it doesn’t know on April 3, or "
                                             "sooner once every device has the update.");
    const QStringList expected = {
        QStringLiteral("What Oru’s checks noticed. ") + strangers,
        QStringLiteral("Devices"),
        QStringLiteral("2 devices still need the update"),
        QStringLiteral(
            "Until it updates, it works away from home only until April 3. At home it always works."),
        QStringLiteral("Vov’s iPad"),
        QStringLiteral("used yesterday"),
        QStringLiteral("Duv’s device"),
        QStringLiteral("Since Oru Server started · 9:00 AM"),
        QStringLiteral("Links Oru didn’t get from its results"),
        QStringLiteral("5"),
        QStringLiteral("3"),
        strangers,
        QStringLiteral("New devices that signed in at home without a code"),
        QStringLiteral("6"),
        QStringLiteral("Counts only: never who, what was searched, or where a link pointed."),
    };
    // Each text is looked up on its own, without regard to order, which is why the order of the
    // devices has its own check below.
    for (const QString& text : expected)
        EXPECT_TRUE(shown.contains(text)) << text.toStdString();
    EXPECT_LT(shown.indexOf(QStringLiteral("Vov’s iPad")), shown.indexOf(QStringLiteral("Duv’s device")))
        << "devices in the server's order";
    EXPECT_EQ(page->safetyCheckSlot(), nullptr) << "the safety check is on";

    ASSERT_TRUE(press(QStringLiteral("Back to Settings")));
    EXPECT_EQ(bridge->routes().route(), QStringLiteral("Settings"));
}

TEST_F(SecurityPageTest, SafetyCheckSlotOnlyWhenTheServerSaysItIsOff)
{
    signedIn();
    struct Case {
        const char* why;
        Value safety;
        bool slot;
    };
    // A null `safety` stands for a server that says nothing: the key is then left out of the
    // readiness altogether, and the page must treat that like "on" and offer no slot.
    const Case cases[] = {
        {"off", Value{{"on", false}}, true}, {"on", Value{{"on", true}}, false}, {"missing", Value(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // There is no `since` and there are no `counts`, so the heading has to stand without a
        // time and the turned-away row has to say there are none so far.
        Value readiness{{"devices", {{"need_update", Value::array()}, {"enforcing", true}}}};
        if (!c.safety.is_null())
            readiness["safety_check"] = c.safety;
        answer(readiness);
        SecurityPage* page = open();
        ASSERT_TRUE(loaded(page));
        settle();
        EXPECT_EQ(page->safetyCheckSlot() != nullptr, c.slot);
        const QStringList shown = texts();
        EXPECT_TRUE(shown.contains(QStringLiteral("Every device has the update")));
        EXPECT_FALSE(shown.contains(QStringLiteral("Until it updates, it works only at home.")))
            << "no subtitle while every device is up to date";
        EXPECT_TRUE(shown.contains(QStringLiteral("Since Oru Server started")));
        EXPECT_TRUE(shown.contains(QStringLiteral("Turned away. None so far.")));
        if (page->safetyCheckSlot()) {
            const QWidget* devices = nullptr;
            for (auto* t : window->window->findChildren<OruText*>())
                if (t->text() == QStringLiteral("Devices"))
                    devices = t;
            ASSERT_NE(devices, nullptr);
            // The two widgets may have different parents, so both positions are mapped to the
            // window before they are compared; the smaller y is the higher one.
            EXPECT_LT(page->safetyCheckSlot()->mapTo(window->window.get(), QPoint()).y(),
                      devices->mapTo(window->window.get(), QPoint()).y())
                << "the banner stands above the devices";
        }
    }
}

TEST_F(SecurityPageTest, Pictures)
{
    clock.setTimeZone(QTimeZone("Europe/Berlin"));
    signedIn();
    // Both loading pictures while the one hold lasts.
    answer(fullReadiness(), true, Value{{"home_code", true}});
    // `loaded()` is not called here, since the held readiness would keep it from coming true.
    for (bool dark : {false, true}) {
        open(dark);
        png(QStringLiteral("security-page-loading"), dark);
    }
    http.release();
    for (bool dark : {false, true}) {
        // Scripted again for each theme, because the steps further down replace these answers with
        // the safety-off and 503 ones.
        answer(fullReadiness(), false, Value{{"home_code", true}});
        SecurityPage* page = open(dark);
        ASSERT_TRUE(loaded(page));
        ASSERT_TRUE(until([&] { return page->flags().has_value(); }));
        png(QStringLiteral("security-page"), dark);

        // Works on a copy with the safety check off and enforcement on. The grace date stays in
        // it, and the flags fall back to the 404.
        Value off = fullReadiness();
        off["safety_check"] = Value{{"on", false}};
        off["devices"]["enforcing"] = true;
        answer(off);
        ASSERT_TRUE(loaded(open(dark)));
        png(QStringLiteral("security-page-safety-off"), dark);

        // Only the readiness is replaced; the flags keep the 404 scripted just above.
        http.on("GET", kReadinessPath, ScriptedAnswer::json(503, "{}"));
        ASSERT_TRUE(loaded(open(dark)));
        png(QStringLiteral("security-page-unreadable"), dark);
    }
}

} // namespace
} // namespace oru::test
