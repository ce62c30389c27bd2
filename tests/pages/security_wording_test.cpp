/*
 * Checks the security wording functions as plain input and output: records and a fixed clock go
 * in, exact strings and counts come out, with no bridge, page or server. Tables of cases drive the
 * larger tests, and their loops set a trace so that a failure names its row. Local times are built
 * in Berlin and judged by a FakeClock in the same zone, so the results don't hang on the machine's
 * own time zone. The readiness record is the shared input: its switch and date choose the
 * sentences, and its counts, nested as group, key, number, feed the rows.
 */
#include "app/pages/security_wording.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using oru::OruSecurityReadiness;
using oru::test::FakeClock;

// The offset is +01:00 in winter and +02:00 in summer. The clock-change cases depend on that
// switch; in a zone without one they would prove nothing.
const QTimeZone kBerlin("Europe/Berlin");

QDateTime berlin(int y, int m, int d, int hh, int mm)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), kBerlin);
}

// The switch and the date are independent, so a test can set both at once, as readiness(true,
// march3) does. Leaving the date out means that none is set.
OruSecurityReadiness readiness(bool enforcing, std::optional<QDateTime> graceUntil = std::nullopt)
{
    OruSecurityReadiness r;
    r.enforcing = enforcing;
    r.graceUntil = std::move(graceUntil);
    return r;
}

// The words come from the difference between two calendar dates in the clock's zone, not from
// elapsed hours: 23:50 to 00:10 is twenty minutes but still "yesterday". A time to come reads as
// "used today", and missing or unreadable text gives an empty string.
TEST(SecurityWording, UsedCountsLocalCalendarDays)
{
    struct Case {
        const char* why;
        QDateTime now;
        // Kept as text so that parsing is tested too: with an offset, with Z, or with no zone,
        // when the clock's zone applies.
        std::optional<QString> lastSeen;
        QString expected;
    };
    // Dividing hours by 24 would fail the spring rows. On March 30 at 00:10 (+02:00) it is 22:10
    // UTC on the 29th; "2026-03-28T23:00:00+01:00" is 22:00 UTC on the 28th. That is 24 hours and
    // 10 minutes, or one whole day, while the dates 28 and 30 are two apart.
    const Case cases[] = {
        {"earlier today", berlin(2026, 3, 14, 10, 30), QStringLiteral("2026-03-14T00:05:00+01:00"),
         QStringLiteral("used today")},
        {"yesterday, under 24 hours ago", berlin(2026, 3, 14, 0, 10),
         QStringLiteral("2026-03-13T23:50:00+01:00"), QStringLiteral("used yesterday")},
        {"the day before", berlin(2026, 3, 14, 10, 30), QStringLiteral("2026-03-12T10:00:00Z"),
         QStringLiteral("used 2 days ago")},
        {"in the future", berlin(2026, 3, 14, 10, 30), QStringLiteral("2026-03-16T10:00:00Z"),
         QStringLiteral("used today")},
        {"a wall-clock time is local", berlin(2026, 3, 14, 10, 30), QStringLiteral("2026-03-13T23:30:00"),
         QStringLiteral("used yesterday")},
        {"unreadable", berlin(2026, 3, 14, 10, 30), QStringLiteral("last Tuesday"), QString()},
        {"missing", berlin(2026, 3, 14, 10, 30), std::nullopt, QString()},
        // The night the clocks go forward is 23 hours long: its midnights are less than a day apart.
        {"spring forward, yesterday", berlin(2026, 3, 30, 0, 10), QStringLiteral("2026-03-29T00:20:00+01:00"),
         QStringLiteral("used yesterday")},
        {"spring forward, two days", berlin(2026, 3, 30, 0, 10), QStringLiteral("2026-03-28T23:00:00+01:00"),
         QStringLiteral("used 2 days ago")},
        // The night the clocks go back is 25 hours long.
        {"fall back, yesterday", berlin(2026, 10, 26, 0, 10), QStringLiteral("2026-10-25T00:05:00+02:00"),
         QStringLiteral("used yesterday")},
        {"fall back, the same day twice at 2:30", berlin(2026, 10, 25, 23, 50),
         QStringLiteral("2026-10-25T02:30:00+02:00"), QStringLiteral("used today")},
        {"fall back, two days", berlin(2026, 10, 26, 23, 59), QStringLiteral("2026-10-24T23:59:00+02:00"),
         QStringLiteral("used 2 days ago")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Made anew for each row, because "now" is part of the case.
        const FakeClock clock(c.now, kBerlin);
        EXPECT_EQ(oru::usedLine(c.lastSeen, clock), c.expected);
    }
}

// The header line takes no clock, so a date gone by is still announced as "on February 1". The row
// line does compare the date with the clock: a date to come wins even over enforcing, and once it
// has passed only enforcing still gives a sentence.
TEST(SecurityWording, StrangersAndUntilUpdated)
{
    // February 20 lies between the two dates below, which makes one of them past and the other
    // still to come.
    const FakeClock clock(berlin(2026, 2, 20, 12, 0), kBerlin);
    const QDateTime march3 = berlin(2026, 3, 3, 0, 0);
    const QDateTime past = berlin(2026, 2, 1, 9, 0);
    struct Case {
        const char* why;
        std::optional<OruSecurityReadiness> readiness;
        QString strangers;
        // No value means that no line is shown at all, whereas the header line answers an empty
        // string when it has nothing to say.
        std::optional<QString> untilUpdated;
    };
    const Case cases[] = {
        {"no readiness", std::nullopt, QString(), std::nullopt},
        {"enforcing", readiness(true), QStringLiteral("Devices Oru doesn’t know are turned away."),
         QStringLiteral("Until it updates, it works only at home.")},
        {"off, no date", readiness(false),
         QStringLiteral("Turning away devices Oru doesn’t know is off for your family."), std::nullopt},
        {"a date to come", readiness(false, march3),
         QStringLiteral("Oru starts turning away devices it doesn’t know on March 3, or sooner once every "
                        "device has the update."),
         QStringLiteral(
             "Until it updates, it works away from home only until March 3. At home it always works.")},
        {"a date gone by", readiness(false, past),
         QStringLiteral("Oru starts turning away devices it doesn’t know on February 1, or sooner once every "
                        "device has the update."),
         std::nullopt},
        {"enforcing wins the header, the date the row", readiness(true, march3),
         QStringLiteral("Devices Oru doesn’t know are turned away."),
         QStringLiteral(
             "Until it updates, it works away from home only until March 3. At home it always works.")},
        {"enforcing after the date", readiness(true, past),
         QStringLiteral("Devices Oru doesn’t know are turned away."),
         QStringLiteral("Until it updates, it works only at home.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(oru::strangersLine(c.readiness), c.strangers);
        // Without a readiness there are no fields to hand over, so that row checks the header line
        // alone.
        if (c.readiness) {
            EXPECT_EQ(oru::untilUpdatedLine(c.readiness->enforcing, c.readiness->graceUntil, clock),
                      c.untilUpdated);
        }
    }
}

// Number changes both noun and verb ("1 device still needs", "2 devices still need"), and zero has
// a sentence of its own. The caption adds a time for a start today, a date for an earlier day, and
// nothing when the start is unknown.
TEST(SecurityWording, NeedUpdateTitleAndSinceCaption)
{
    EXPECT_EQ(oru::needUpdateTitle(0), QStringLiteral("Every device has the update"));
    EXPECT_EQ(oru::needUpdateTitle(1), QStringLiteral("1 device still needs the update"));
    EXPECT_EQ(oru::needUpdateTitle(2), QStringLiteral("2 devices still need the update"));

    const FakeClock clock(berlin(2026, 3, 14, 10, 30), kBerlin);
    OruSecurityReadiness r;
    EXPECT_EQ(oru::sinceCaption(r, clock), QStringLiteral("Since Oru Server started"));
    // Stored as 07:05 UTC, so "8:05 AM" appears only if the caption converts to the clock's zone.
    r.since = berlin(2026, 3, 14, 8, 5).toUTC();
    EXPECT_EQ(oru::sinceCaption(r, clock), QStringLiteral("Since Oru Server started · 8:05 AM"));
    r.since = berlin(2026, 1, 9, 8, 5).toUTC();
    EXPECT_EQ(oru::sinceCaption(r, clock), QStringLiteral("Since Oru Server started · Jan 9"));
}

// Only a JSON object holding the boolean true turns the flag on. The text "true", the number 1, an
// array and missing flags all read as off.
TEST(SecurityWording, HomeCodeFlagCountsOnlyTrue)
{
    using oru::Value;
    const std::pair<std::optional<Value>, bool> cases[] = {
        {Value{{"home_code", true}}, true},
        {Value{{"home_code", false}}, false},
        {Value{{"home_code", "true"}}, false},
        {Value{{"home_code", 1}}, false},
        {Value::object(), false},
        {std::nullopt, false},
        {Value::array({true}), false},
    };
    for (const auto& [flags, on] : cases) {
        SCOPED_TRACE(flags ? flags->dump() : std::string("no flags"));
        EXPECT_EQ(oru::homeCodeOn(flags), on);
    }
}

// The rows are read by position: links, web searches, unknown devices, new devices at home. Each
// has its own rule: links add up every key (4 + 3 = 7), searches take family_detail alone, devices
// add unknown_device and bad_pass (2 + 1 = 3), and the last row picks its key by the home_code
// flag.
TEST(SecurityWording, CountRowsOverFlags)
{
    OruSecurityReadiness r;
    r.counts[QStringLiteral("links")] = {{QStringLiteral("tracking"), 4}, {QStringLiteral("exfil"), 3}};
    r.counts[QStringLiteral("web_search")] = {{QStringLiteral("family_detail"), 2},
                                              {QStringLiteral("other"), 9}};
    r.counts[QStringLiteral("device_gate")] = {{QStringLiteral("unknown_device"), 2},
                                               {QStringLiteral("bad_pass"), 1},
                                               {QStringLiteral("known"), 50}};
    // The two numbers differ so that the count shows which key was read: 5 with the flag on, 6
    // with it off.
    r.counts[QStringLiteral("pairing")] = {{QStringLiteral("new_device_at_home_refused"), 5},
                                           {QStringLiteral("new_device_at_home"), 6}};

    const auto on = oru::securityCountRows(r, oru::Value{{"home_code", true}});
    // Stops the test here when rows are missing, before on[3] could read past the end.
    ASSERT_EQ(on.size(), 4u);
    EXPECT_EQ(on[0].title, QStringLiteral("Links Oru didn’t get from its results"));
    EXPECT_EQ(on[0].count, 7) << "every key of the links group";
    EXPECT_EQ(on[1].title, QStringLiteral("Web searches with a family name or birthday"));
    EXPECT_EQ(on[1].count, 2);
    EXPECT_EQ(on[2].title, QStringLiteral("Connections from devices Oru doesn’t know"));
    EXPECT_EQ(on[2].count, 3) << "unknown devices plus bad passes";
    EXPECT_EQ(on[2].subtitle,
              QStringLiteral("Turning away devices Oru doesn’t know is off for your family."));
    EXPECT_EQ(on[3].title, QStringLiteral("New devices at home asked for a code"));
    EXPECT_EQ(on[3].count, 5);

    // Flags missing, unreadable or off: the row of devices that got in without a code.
    for (const std::optional<oru::Value>& flags :
         {std::optional<oru::Value>(), std::optional<oru::Value>(oru::Value{{"home_code", false}})}) {
        const auto off = oru::securityCountRows(r, flags);
        ASSERT_EQ(off.size(), 4u);
        EXPECT_EQ(off[3].title, QStringLiteral("New devices that signed in at home without a code"));
        EXPECT_EQ(off[3].subtitle,
                  QStringLiteral("The rule that asks a new device for a code is off for your "
                                 "family, so they get in with a password alone."));
        EXPECT_EQ(off[3].count, 6);
    }
}

// The subtitle has two parts: a sentence chosen by enforcing, then "None so far." only while the
// count is zero.
TEST(SecurityWording, UnknownDevicesSubtitle)
{
    struct Case {
        bool enforcing;
        qint64 unknown;
        QString subtitle;
    };
    const Case cases[] = {
        {true, 0, QStringLiteral("Turned away. None so far.")},
        {true, 2, QStringLiteral("Turned away.")},
        {false, 0,
         QStringLiteral("Turning away devices Oru doesn’t know is off for your family. None so far.")},
        {false, 2, QStringLiteral("Turning away devices Oru doesn’t know is off for your family.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enforcing << " " << c.unknown);
        OruSecurityReadiness r = readiness(c.enforcing);
        // At zero the whole group is left out, so those cases also cover a device_gate that was
        // never reported.
        if (c.unknown)
            r.counts[QStringLiteral("device_gate")] = {{QStringLiteral("unknown_device"), c.unknown}};
        // Index 2 is the row of unknown devices, in the order that CountRowsOverFlags pins down.
        const auto rows = oru::securityCountRows(r, std::nullopt);
        EXPECT_EQ(rows[2].subtitle, c.subtitle);
        EXPECT_EQ(rows[2].count, c.unknown);
    }
    // An empty readiness counts nothing anywhere.
    for (const auto& row : oru::securityCountRows(OruSecurityReadiness{}, std::nullopt))
        EXPECT_EQ(row.count, 0) << row.title.toStdString();
}

} // namespace
