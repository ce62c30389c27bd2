/*
 * Pins the exact words, order and thresholds that the status logic gives for fixed inputs at one
 * fixed moment. The computeHealth tests start from a healthy HealthInputs, break one or more parts
 * of it, and compare the returned kind, title, line, chips and problems. The remaining tests call
 * the tile, time and delivery functions directly. Nearly all share one pattern: a table of named
 * rows, a loop that builds fresh input for each row, and SCOPED_TRACE or a streamed value to say
 * which row failed. Times are derived from the fake clock, so the expected texts hold only while
 * that clock stays where it is.
 */
#include "app/client/iso_date.h"
#include "app/core/health.h"
#include "support/fake_clock.h"

#include <functional>
#include <gtest/gtest.h>

namespace oru::test {
namespace {

// Saturday 14 March 2026, 10:30 on the user's wall clock (UTC+1).
FakeClock makeClock()
{
    // The moment is given in UTC and the zone separately as 3600 seconds, a fixed offset with no
    // daylight saving. Moving either one changes expected texts in many tables, such as "8:30 AM"
    // or "Friday".
    return FakeClock(QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC), QTimeZone(3600));
}

// Goes back from the clock's now, so a row can state an age instead of a date. With 120 the result
// is 07:30 UTC, which the wording functions show as 8:30 AM in the clock's zone.
QString minutesAgo(const Clock& clock, qint64 minutes)
{
    return formatIsoUtc(clock.now().addSecs(-60 * minutes));
}

// All four flags are needed for the "Away access on" chip without an away problem as the normal
// state. Rows then clear one or two of them to see which flag decides what.
OruRemoteStatus remoteWorking()
{
    OruRemoteStatus r;
    r.loaded = true;
    r.remoteAccess = true;
    r.relayConfigured = true;
    r.remoteReady = true;
    return r;
}

// Meets every condition that isStuck is tested for: active, something undelivered, an error, and
// the last contact over an hour ago. Rows undo one condition at a time. lastErrorAt stays unset,
// so clearing lastContactAt leaves no time at all.
OruConnectedFamily stuckFamily(const Clock& clock, const QString& name, qint64 undelivered)
{
    OruConnectedFamily f;
    f.state = QStringLiteral("active");
    f.familyName = name;
    f.undelivered = undelivered;
    f.lastError = QStringLiteral("timed out");
    f.lastContactAt = minutesAgo(clock, 120);
    return f;
}

// The tier name and the version number 3 each appear twice, once in the list and once as the
// active choice. Keep the pairs equal, or the active version no longer points at the entry that
// carries sizeGb.
OruModelInfo modelOf(const QString& name, bool downloaded, double sizeGb)
{
    OruModelVersion v;
    v.version = 3;
    v.selected = true;
    v.sizeGb = sizeGb;
    OruModelTier t;
    t.tier = QStringLiteral("large");
    t.versions = {v};
    OruModelInfo m;
    m.activeTier = t.tier;
    m.activeDisplayName = name;
    m.activeVersion = 3;
    m.activeDownloaded = downloaded;
    m.tiers = {t};
    return m;
}

// Keeps the order of the problems, so comparing the result with a list checks their order and
// number as well as their ids.
QStringList ids(const Health& h)
{
    QStringList out;
    for (const Problem& p : h.problems)
        out.append(p.id);
    return out;
}

// A well server as the dashboard sees it; each case breaks what it tests.
class HealthTest : public ::testing::Test {
protected:
    // Builds a new value on each call, so a change made by one row cannot leak into the next.
    // Backup, model, families and active devices are left as HealthInputs sets them, and that
    // state must give neither a problem nor an extra chip.
    HealthInputs wellInputs() const
    {
        HealthInputs in;
        in.status = Value{{"model_display_name", "Oru Mini"}, {"runtime", {{"state", "running"}}}};
        in.remote = remoteWorking();
        return in;
    }

    // The test framework makes a new fixture object for each test, so each one starts with its own
    // clock at the same moment.
    FakeClock clock = makeClock();
};

// One row: a change to healthy inputs and everything computeHealth should return for it. Title and
// line are the headline texts, while problemIds names the entries beneath them, in order.
struct HealthCase {
    const char* name;
    // Takes the clock as well as the inputs, so that rows with times can place them relative to
    // the fake now.
    std::function<void(HealthInputs&, const Clock&)> change;
    QString kind;
    QString title;
    QString line;
    QStringList chips;
    QStringList problemIds;
};

// With a single problem, the headline repeats that problem's own title and body. With several, it
// counts them instead. Offline mode keeps its own kind and headline even when a problem is listed.
TEST_F(HealthTest, KindTitleLineChipsAndProblemsFollowTheStatus)
{
    // Neighbouring literals join into one string, so the spaces at the ends of the pieces are part
    // of the expected text.
    const QString offlineLine =
        QStringLiteral("Oru isn't using the internet. Web search, weather, connected families, phone "
                       "notifications and update checks are paused, and family members away from home can't "
                       "reach Oru.");
    // Shared by the rows whose change leaves the away access chip alone. A row with other chips
    // spells out its full list, since the comparison covers all of them.
    const QStringList on{QStringLiteral("Away access on")};
    const std::vector<HealthCase> cases = {
        {"glance, all well",
         [](HealthInputs&, const Clock&) {},
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         on,
         {}},
        {"one active device",
         [](HealthInputs& in, const Clock&) { in.activeDevices = 1; },
         "good",
         "Everything’s working",
         "Oru Mini is ready. 1 device is active now.",
         on,
         {}},
        {"three active devices",
         [](HealthInputs& in, const Clock&) { in.activeDevices = 3; },
         "good",
         "Everything’s working",
         "Oru Mini is ready. 3 devices are active now.",
         on,
         {}},
        {"no active device",
         [](HealthInputs& in, const Clock&) { in.activeDevices = 0; },
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         on,
         {}},
        {"runtime waking",
         [](HealthInputs& in, const Clock&) { in.status["runtime"]["state"] = "waking"; },
         "good",
         "Everything’s working",
         "Oru Mini is waking up.",
         on,
         {}},
        {"model name wins over the status name",
         [](HealthInputs& in, const Clock&) { in.model = modelOf("Oru Large", true, 4); },
         "good",
         "Everything’s working",
         "Oru Large is ready.",
         on,
         {}},
        {"empty model name falls back to the status name",
         [](HealthInputs& in, const Clock&) { in.model = modelOf("", true, 4); },
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         on,
         {}},
        {"empty status name counts as missing",
         [](HealthInputs& in, const Clock&) { in.status["model_display_name"] = ""; },
         "good",
         "Everything’s working",
         "Oru’s model is ready.",
         on,
         {}},
        {"no status at all",
         [](HealthInputs& in, const Clock&) {
             // Empties the status and drops the remote part altogether. Missing information must
             // not count as a problem: the headline stays good, the model gets a general name and
             // no chip appears.
             in.status = Value::object();
             in.remote.reset();
         },
         "good",
         "Everything’s working",
         "Oru’s model is ready.",
         {},
         {}},
        {"runtime stopped",
         [](HealthInputs& in, const Clock&) { in.status["runtime"]["state"] = "stopped"; },
         "attention",
         "Oru’s brain stopped",
         "It kept failing to start, so Oru stopped trying. Oru can’t answer until it’s restarted.",
         on,
         {"runtime-stopped"}},
        {"runtime recovering",
         [](HealthInputs& in, const Clock&) { in.status["runtime"]["state"] = "recovering"; },
         "attention",
         "Oru’s brain is having trouble",
         "Oru is restarting it on its own. Replies may fail until it’s back.",
         on,
         {"runtime"}},
        {"missing model hides a stopped runtime",
         [](HealthInputs& in, const Clock&) {
             // Both conditions hold here, yet only model-missing may be reported. Checking the two
             // independently would give two problems and the counting headline.
             in.status["runtime"]["state"] = "stopped";
             in.model = modelOf("Oru Large", false, 4);
         },
         "attention",
         "Oru Large isn’t on this Mac yet",
         "Oru can’t answer until its model is downloaded. Your memories, conversations, and settings are all "
         "here.",
         on,
         {"model-missing"}},
        {"away access not working",
         [](HealthInputs& in, const Clock&) { in.remote->remoteReady = false; },
         "attention",
         "Away-from-home access isn’t working",
         "Phones away from home can’t reach Oru right now. Oru keeps trying on its own.",
         {"Away access not working"},
         {"away"}},
        {"backup failed",
         [](HealthInputs& in, const Clock& c) {
             // Thirty minutes before 10:30 gives "Tried 10:00 AM". The result has no kind and no
             // reason, so this row also covers the default title and the default first sentence.
             in.backup = Value{{"last_result", {{"ok", false}, {"at", toStd(minutesAgo(c, 30))}}}};
         },
         "attention",
         "Last night’s backup didn’t finish",
         "The backup couldn’t be saved. Tried 10:00 AM. Your family’s memories are safe; the newest copy is "
         "older than it should be.",
         on,
         {"backup"}},
        {"messages stuck",
         [](HealthInputs& in, const Clock& c) { in.families = {stuckFamily(c, "The Vovs", 1)}; },
         "attention",
         "Messages to The Vovs are waiting",
         "1 message hasn’t reached them yet. Oru keeps trying on its own; nothing is lost.",
         on,
         {"deliveries"}},
        {"safety check off",
         [](HealthInputs& in, const Clock&) { in.status["safety_check_off"] = true; },
         "attention",
         "A safety check is turned off",
         "Oru normally makes sure it only works with its own parts on this Mac, so no other app can pretend "
         "to "
         "be one. That check is off right now. If you didn’t turn it off yourself, turn it back on.",
         on,
         {"safety-check"}},
        {"mac sleeps",
         [](HealthInputs& in, const Clock&) {
             // Sleep is a problem here because the power data is marked as supported and the
             // minutes are above zero. The next row keeps the 10 minutes but clears the support
             // flag, and the problem goes away.
             in.status["power"] = {{"supported", true}, {"sleep_minutes", 10}};
         },
         "attention",
         "This Mac goes to sleep",
         "While it sleeps, no one can reach Oru. Keep it awake while it’s plugged in.",
         on,
         {"sleep"}},
        {"sleep not supported or never",
         [](HealthInputs& in, const Clock&) {
             in.status["power"] = {{"supported", false}, {"sleep_minutes", 10}};
             // A text is not the boolean true, so it must not raise the safety-check problem.
             // Reading the field loosely would turn this row into an attention state.
             in.status["safety_check_off"] = "yes";
         },
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         on,
         {}},
        {"several problems in table order",
         [](HealthInputs& in, const Clock& c) {
             // The faults are set in the reverse of the expected order, from sleep back to the
             // runtime. The list therefore has to follow the fixed order inside computeHealth, not
             // the order in which inputs changed.
             in.status["power"] = {{"supported", true}, {"sleep_minutes", 1}};
             in.status["safety_check_off"] = true;
             in.families = {stuckFamily(c, "The Vovs", 2)};
             in.backup = Value{{"last_result", {{"ok", false}}}};
             in.remote->remoteReady = false;
             in.status["runtime"]["state"] = "stopped";
             // Active devices are mentioned only in the healthy line. Here the count must leave no
             // trace in the headline or in the line below it.
             in.activeDevices = 2;
         },
         "attention",
         "6 things need a look",
         "Each one is below, with what to do about it.",
         {"Away access not working"},
         {"runtime-stopped", "away", "backup", "deliveries", "safety-check", "sleep"}},
        {"offline with a backup failure",
         [](HealthInputs& in, const Clock& c) {
             in.remote->offlineMode = true;
             in.remote->remoteReady = false; // away problem is not raised while offline
             // The failed attempt and the last finished copy are separate fields and can both
             // show: last_result raises the problem while last feeds the chip. Ninety minutes is
             // cut down to "1h", not rounded up to 2h.
             in.backup = Value{{"last_result", {{"ok", false}}},
                               {"last", {{"created_at", toStd(minutesAgo(c, 90))}}}};
         },
         "offline",
         "Offline mode is on",
         offlineLine,
         {"Away access off", "Backed up 1h ago"},
         {"backup"}},
        {"offline and otherwise well",
         [](HealthInputs& in, const Clock&) { in.remote->offlineMode = true; },
         "offline",
         "Offline mode is on",
         offlineLine,
         {"Away access off"},
         {}},
        {"away access switched off",
         [](HealthInputs& in, const Clock&) { in.remote->remoteAccess = false; },
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         {"Away access off"},
         {}},
        {"away on without a relay",
         [](HealthInputs& in, const Clock&) {
             // remoteReady is false just as in the row where away access is not working, but with
             // no relay configured that is no problem. The chip still says on, because
             // remoteAccess itself is on.
             in.remote->relayConfigured = false;
             in.remote->remoteReady = false;
         },
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         on,
         {}},
        {"unloaded remote status gives no away chip",
         [](HealthInputs& in, const Clock&) { in.remote->loaded = false; },
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         {},
         {}},
        {"backup chip",
         [](HealthInputs& in, const Clock& c) {
             // Only last is given, without a last_result, so there is a chip and no problem. The
             // chip uses the short wording, giving "5 min ago".
             in.backup = Value{{"last", {{"created_at", toStd(minutesAgo(c, 5))}}}};
         },
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         {"Away access on", "Backed up 5 min ago"},
         {}},
        {"unreadable backup time gives no chip",
         [](HealthInputs& in, const Clock&) {
             // A time that cannot be read drops the chip instead of showing half a sentence. It
             // does not count as a failed backup either.
             in.backup = Value{{"last", {{"created_at", "yesterday"}}}};
         },
         "good",
         "Everything’s working",
         "Oru Mini is ready.",
         on,
         {}},
    };
    // The order matters: healthy inputs first, then the row's change, then the computation. The
    // checks are EXPECTs, so one wrong field does not hide the others or stop later rows.
    for (const HealthCase& c : cases) {
        SCOPED_TRACE(c.name);
        HealthInputs in = wellInputs();
        c.change(in, clock);
        const Health h = computeHealth(in, clock);
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.title, c.title);
        EXPECT_EQ(h.line, c.line);
        EXPECT_EQ(h.chips, c.chips);
        EXPECT_EQ(ids(h), c.problemIds);
    }
}

// Covers the button as well as the text. A size of 4.0 is shown as "4 GB" and 3.5 keeps its
// decimal, while 0 means unknown and leaves the label at "Download". A running download removes
// the button and changes the body.
TEST_F(HealthTest, MissingModelOffersADownloadSizedByTheActiveVersion)
{
    struct Case {
        const char* name;
        double size;
        bool pulling;
        // Empty in the row where a download is running: the problem stays listed but offers
        // nothing to press. An empty optional differs from an optional holding an empty string, so
        // the comparison tells the two apart.
        std::optional<QString> action;
        std::optional<QString> label;
        QString body;
    };
    // Begins with a space because it is appended to either of two first sentences.
    const QString kept = QStringLiteral(" Your memories, conversations, and settings are all here.");
    const QString waiting = QStringLiteral("Oru can’t answer until its model is downloaded.") + kept;
    const std::vector<Case> cases = {
        {"whole size", 4.0, false, "downloadModel", "Download 4 GB", waiting},
        {"half size", 3.5, false, "downloadModel", "Download 3.5 GB", waiting},
        {"no size", 0, false, "downloadModel", "Download", waiting},
        {"download running", 4.0, true, std::nullopt, std::nullopt,
         QStringLiteral("Downloading now. Oru can answer as soon as it’s done.") + kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HealthInputs in = wellInputs();
        in.model = modelOf("Oru Large", false, c.size);
        if (c.pulling)
            in.model->pull = OruModelPull{QStringLiteral("large"), QStringLiteral("Oru Large")};
        const Health h = computeHealth(in, clock);
        // Stops the test here if the count is wrong, since the lines below index the first problem
        // and must not run on an empty list.
        ASSERT_EQ(h.problems.size(), 1);
        EXPECT_EQ(h.problems[0].action, c.action);
        EXPECT_EQ(h.problems[0].actionLabel, c.label);
        EXPECT_EQ(h.problems[0].body, c.body);
    }

    // The active version is still 3, but with the tiers cleared there is no entry to take the size
    // from. The 4 GB passed to modelOf is gone and the label falls back to the plain word.
    HealthInputs noVersion = wellInputs();
    noVersion.model = modelOf("Oru Large", false, 4);
    noVersion.model->tiers.clear();
    EXPECT_EQ(computeHealth(noVersion, clock).problems[0].actionLabel, QStringLiteral("Download"));
}

// The body is put together from a reason or a default sentence, an optional "Tried" sentence and a
// fixed ending. The title depends on the kind, and a missing kind reads like a nightly backup.
TEST_F(HealthTest, BackupProblemWordsKindReasonAndTime)
{
    const QString tail =
        QStringLiteral(" Your family’s memories are safe; the newest copy is older than it should be.");
    struct Case {
        const char* name;
        // Holds only the inner object. The loop wraps it in last_result before use.
        Value lastResult;
        QString title;
        QString body;
    };
    // The time follows the clockOrDay pattern: 03:00 at +01:00 is today and gives "3:00 AM", while
    // 02:00 UTC on 11 March is three days back and gives "Wednesday". An unreadable time removes
    // the whole "Tried" sentence, so no gap is left in the body.
    const std::vector<Case> cases = {
        {"manual with reason and time",
         {{"ok", false},
          {"kind", "manual"},
          {"reason", "The disk is full."},
          {"at", "2026-03-14T03:00:00+01:00"}},
         "The last backup didn’t finish",
         "The disk is full. Tried 3:00 AM." + tail},
        {"nightly a few days ago",
         {{"ok", false}, {"kind", "nightly"}, {"at", "2026-03-11T02:00:00Z"}},
         "Last night’s backup didn’t finish",
         "The backup couldn’t be saved. Tried Wednesday." + tail},
        {"unreadable time",
         {{"ok", false}, {"at", "soon"}},
         "Last night’s backup didn’t finish",
         "The backup couldn’t be saved." + tail},
        {"empty reason counts as missing",
         {{"ok", false}, {"reason", ""}},
         "Last night’s backup didn’t finish",
         "The backup couldn’t be saved." + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HealthInputs in = wellInputs();
        in.backup = Value{{"last_result", c.lastResult}};
        const Health h = computeHealth(in, clock);
        // Checks the id and the length in one step, which also guards the indexing below.
        ASSERT_EQ(ids(h), QStringList{"backup"});
        EXPECT_EQ(h.problems[0].title, c.title);
        EXPECT_EQ(h.problems[0].body, c.body);
        EXPECT_EQ(h.problems[0].action, QStringLiteral("backupNow"));
        EXPECT_EQ(h.problems[0].actionLabel, QStringLiteral("Back up now"));
    }

    // Only the boolean false under ok means failure. True, the text "false", an object without ok
    // and a value that is not an object at all must each pass without a problem and without an
    // error.
    for (const Value& notFailed :
         {Value{{"ok", true}}, Value{{"ok", "false"}}, Value::object(), Value("x")}) {
        HealthInputs in = wellInputs();
        in.backup = Value{{"last_result", notFailed}};
        EXPECT_TRUE(computeHealth(in, clock).problems.isEmpty()) << notFailed.dump();
    }
}

// Stuck families share one problem. With one family the title carries its name, as the table above
// shows; with more it gives their number.
TEST_F(HealthTest, StuckFamiliesAreCountedTogether)
{
    HealthInputs in = wellInputs();
    // Has the most undelivered messages but was in touch 10 minutes ago, so it is not stuck.
    // Counting it would give 3 families and 8 messages instead of 2 and 1 + 2 = 3.
    OruConnectedFamily calm = stuckFamily(clock, "The Duvs", 5);
    calm.lastContactAt = minutesAgo(clock, 10);
    // The calm family sits between the stuck ones, so stopping at the first family that is not
    // stuck would miss The Kims.
    in.families = {stuckFamily(clock, "The Vovs", 1), calm, stuckFamily(clock, "The Kims", 2)};
    const Health h = computeHealth(in, clock);
    ASSERT_EQ(ids(h), QStringList{"deliveries"});
    EXPECT_EQ(h.title, QStringLiteral("Messages to 2 connected families are waiting"));
    EXPECT_EQ(
        h.line,
        QStringLiteral("3 messages haven’t reached them yet. Oru keeps trying on its own; nothing is lost."));
}

// Uses one problem without an action and one with an action. The first must still write both
// action keys as null, because leaving them out would not match the expected object.
TEST_F(HealthTest, JsonKeepsKeyOrderAndNullActions)
{
    HealthInputs in = wellInputs();
    in.status["runtime"]["state"] = "recovering";
    in.status["safety_check_off"] = true;
    const Value json = computeHealth(in, clock).toJson();
    const Value expected = Value::parse(R"({
        "kind": "attention", "title": "2 things need a look",
        "line": "Each one is below, with what to do about it.", "chips": ["Away access on"],
        "problems": [
          {"id": "runtime", "title": "Oru’s brain is having trouble",
           "body": "Oru is restarting it on its own. Replies may fail until it’s back.",
           "action": null, "actionLabel": null},
          {"id": "safety-check", "title": "A safety check is turned off",
           "body": "Oru normally makes sure it only works with its own parts on this Mac, so no other app can pretend to be one. That check is off right now. If you didn’t turn it off yourself, turn it back on.",
           "action": "turnSafetyCheckOn", "actionLabel": "Turn back on"}]})");
    EXPECT_EQ(json, expected);
    // Compares the written text, in which the order of the keys shows. The expected JSON must
    // therefore list its keys in the order toJson adds them.
    EXPECT_EQ(json.dump(), expected.dump()) << "key order";
}

// Each tile falls back to a dash when its number is missing or of the wrong type. Zero differs by
// tile: a CPU load of 0 is a real reading and gives "0%", while a speed of 0 means there was no
// reply yet.
TEST(StatTiles, WordCpuMemoryAndReplySpeed)
{
    struct Case {
        const char* name;
        Value metrics;
        Value hardware;
        QStringList values; // CPU, Memory, Reply speed
        QStringList subs;
    };
    // Halves round up: 12.5 gives 13%, 12.25 gives 12.3 GB and 41.5 gives 42. Memory has one
    // decimal below 100 and none from 100 on, chosen before rounding, so 99.96 reads "100.0 GB"
    // but 100 reads "100 GB". A chip name loses one leading "Apple ", and whatever remains is
    // joined to the core count only if both exist.
    const std::vector<Case> cases = {
        {"nothing known", Value::object(), Value::object(), {"–", "–", "–"}, {"", "", "no reply yet"}},
        {"typical",
         {{"cpu_percent", 12.5}, {"ram_used_gb", 12.25}, {"ram_total_gb", 31.6}, {"tok_per_sec", 41.5}},
         {{"chip", "Apple M2 Pro"}, {"cpu_cores", 12}},
         {"13%", "12.3 GB", "42 tok/s"},
         {"M2 Pro · 12-core", "of 32 GB", "last reply"}},
        {"memory just below a hundred",
         {{"ram_used_gb", 99.96}},
         Value::object(),
         {"–", "100.0 GB", "–"},
         {"", "", "no reply yet"}},
        {"memory at a hundred and above",
         {{"ram_used_gb", 100}, {"cpu_percent", 0}, {"tok_per_sec", 0}},
         {{"cpu_cores", 8}},
         {"0%", "100 GB", "–"},
         {"8-core", "", "no reply yet"}},
        {"large memory",
         {{"ram_used_gb", 128.4}},
         {{"chip", "Apple "}},
         {"–", "128 GB", "–"},
         {"", "", "no reply yet"}},
        {"only the first Apple goes",
         Value::object(),
         {{"chip", "Apple Apple M1"}},
         {"–", "–", "–"},
         {"Apple M1", "", "no reply yet"}},
        {"wrong types",
         {{"cpu_percent", "12"}, {"ram_used_gb", nullptr}, {"tok_per_sec", "fast"}},
         {{"chip", 3}},
         {"–", "–", "–"},
         {"", "", "no reply yet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<StatTile> tiles = statTiles(c.metrics, c.hardware);
        // The order is fixed as CPU, memory, reply speed, and the checks below rely on it by
        // index.
        ASSERT_EQ(tiles.size(), 3);
        EXPECT_EQ(tiles[0].label, QStringLiteral("CPU"));
        EXPECT_EQ(tiles[1].label, QStringLiteral("Memory"));
        EXPECT_EQ(tiles[2].label, QStringLiteral("Reply speed"));
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments. Comparing the three values as a list shows them all when one differs.
        EXPECT_EQ((QStringList{tiles[0].value, tiles[1].value, tiles[2].value}), c.values);
        EXPECT_EQ((QStringList{tiles[0].sub, tiles[1].sub, tiles[2].sub}), c.subs);
    }
    // The expected keys are not in alphabetical order, so this also checks that toJson's insertion
    // order survives into the text.
    EXPECT_EQ(statTiles(Value::object(), Value::object())[2].toJson().dump(),
              R"({"label":"Reply speed","value":"–","sub":"no reply yet"})");
}

// Three forms are tested: a clock time for today, a weekday for less than six days back, and a
// date beyond that. "Today" goes by the local calendar day, but the six days are counted as
// elapsed time. That is why 12:00 on 8 March gives "Sunday" and 10:30 the same day, exactly six
// days back, gives "March 8".
TEST(TimeWording, ClockOrDayUsesTheLocalDay)
{
    const FakeClock clock = makeClock();
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2026-03-14T09:05:00Z", "10:05 AM"},
        {"2026-03-13T23:30:00Z", "12:30 AM"}, // yesterday in UTC, today here
        {"2026-03-14T11:00:00Z", "12:00 PM"},
        {"2026-03-14T13:07:00+01:00", "1:07 PM"},
        {"2026-03-14T08:00", "8:00 AM"}, // no offset: local wall clock
        {"2026-03-13T22:00:00Z", "Friday"},
        {"2026-03-08T12:00:00+01:00", "Sunday"},  // five days and a bit
        {"2026-03-08T10:30:00+01:00", "March 8"}, // six whole days
        {"2025-09-04T12:00:00Z", "Sept 4"},
        {"2026-01-31T12:00:00Z", "Jan 31"},
        {"not a time", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(clockOrDay(QString::fromUtf8(text), clock), QString::fromUtf8(expected)) << text;
}

TEST(TimeWording, AgoShortTruncates)
{
    const FakeClock clock = makeClock();
    // Most rows sit on or just below a limit: 59 min 59 s stays at 59 minutes and 23 h 59 min
    // stays at 23 hours. The negative value is an hour in the future and must read "just now", not
    // a negative age.
    const std::vector<std::pair<qint64, const char*>> secondsAgo = {
        {30, "just now"},      {-3600, "just now"},
        {60, "1 min ago"},     {59 * 60 + 59, "59 min ago"},
        {3600, "1h ago"},      {(23 * 60 + 59) * 60, "23h ago"},
        {24 * 3600, "1d ago"}, {(3 * 24 + 5) * 3600, "3d ago"},
    };
    for (const auto& [seconds, expected] : secondsAgo) {
        const QString at = formatIsoUtc(clock.now().addSecs(-seconds));
        EXPECT_EQ(agoShort(at, clock), QString::fromUtf8(expected)) << seconds;
    }
    // A missing time and an unreadable one both give no text. Qt treats a null and an empty string
    // as equal, so either would pass.
    EXPECT_EQ(agoShort(std::nullopt, clock), QString());
    EXPECT_EQ(agoShort(QStringLiteral("last week"), clock), QString());
}

// The limit is inclusive: 59 minutes is not stuck and 60 is. Without any readable time the family
// counts as stuck, provided it is active, online, has an error and has something undelivered.
TEST(Deliveries, StuckMeansAnHourWithoutContact)
{
    const FakeClock clock = makeClock();
    struct Case {
        const char* name;
        std::function<void(OruConnectedFamily&)> change;
        bool stuck;
    };
    const std::vector<Case> cases = {
        {"59 minutes", [&](OruConnectedFamily& f) { f.lastContactAt = minutesAgo(clock, 59); }, false},
        {"60 minutes", [&](OruConnectedFamily& f) { f.lastContactAt = minutesAgo(clock, 60); }, true},
        {"unreadable contact", [](OruConnectedFamily& f) { f.lastContactAt = QStringLiteral("?"); }, true},
        {"unreadable contact does not fall back",
         [&](OruConnectedFamily& f) {
             // The contact time is present but unreadable, and it still wins over the error time.
             // Falling back to the error one minute ago would wrongly give false.
             f.lastContactAt = QStringLiteral("?");
             f.lastErrorAt = minutesAgo(clock, 1);
         },
         true},
        {"error time stands in",
         [&](OruConnectedFamily& f) {
             // Only a contact time that is absent lets the error time take its place. Ten minutes
             // is under the hour, so the family is not stuck.
             f.lastContactAt.reset();
             f.lastErrorAt = minutesAgo(clock, 10);
         },
         false},
        {"no time at all", [](OruConnectedFamily& f) { f.lastContactAt.reset(); }, true},
        {"offline mode", [](OruConnectedFamily& f) { f.offlineMode = true; }, false},
        {"pending", [](OruConnectedFamily& f) { f.state = QStringLiteral("pending"); }, false},
        {"nothing undelivered", [](OruConnectedFamily& f) { f.undelivered = 0; }, false},
        {"no error", [](OruConnectedFamily& f) { f.lastError.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OruConnectedFamily f = stuckFamily(clock, "The Vovs", 2);
        c.change(f);
        EXPECT_EQ(isStuck(f, clock), c.stuck);
    }
}

// The state is decided first, then offline mode, then whether anything is waiting, and only then
// the error. Every row starts from a family with an error, which makes this order visible.
TEST(Deliveries, LineForEachState)
{
    const FakeClock clock = makeClock();
    struct Case {
        const char* name;
        std::function<void(OruConnectedFamily&)> change;
        QString tone;
        QString text;
    };
    const std::vector<Case> cases = {
        {"pending", [](OruConnectedFamily& f) { f.state = QStringLiteral("pending"); }, "idle",
         "Waiting to finish connecting"},
        {"revoked", [](OruConnectedFamily& f) { f.state = QStringLiteral("revoked"); }, "idle",
         "Not connected"},
        {"offline, nothing waiting",
         [](OruConnectedFamily& f) {
             // The error from stuckFamily is still set, yet offline mode hides it and keeps the
             // tone idle.
             f.offlineMode = true;
             f.undelivered = 0;
         },
         "idle", "Offline mode"},
        {"offline, one waiting",
         [](OruConnectedFamily& f) {
             f.offlineMode = true;
             f.undelivered = 1;
         },
         "idle", "Offline mode · 1 message waiting"},
        {"sending", [](OruConnectedFamily& f) { f.lastError.reset(); }, "idle",
         "Sending · 2 messages waiting"},
        {"delivered directly",
         [&](OruConnectedFamily& f) {
             // With nothing waiting, the old error no longer matters and the tone is good. The
             // contact age and the path are added as separate parts, and each is left out when
             // unset.
             f.undelivered = 0;
             f.lastContactAt = minutesAgo(clock, 3);
             f.path = QStringLiteral("direct");
         },
         "good", "Messages delivered · 3 min ago · Direct"},
        {"connected, never in touch",
         [](OruConnectedFamily& f) {
             // No contact time and no path are set, so the line shrinks to the single word
             // "Connected" instead of claiming a delivery.
             f.undelivered = 0;
             f.lastContactAt.reset();
         },
         "good", "Connected"},
        {"stuck", [](OruConnectedFamily&) {}, "warn", "Can’t reach them since 8:30 AM · Oru keeps trying"},
        {"failing but recent", [&](OruConnectedFamily& f) { f.lastContactAt = minutesAgo(clock, 5); }, "idle",
         "Can’t reach them since 10:25 AM · Oru keeps trying"},
        {"failing, never in touch", [](OruConnectedFamily& f) { f.lastContactAt.reset(); }, "warn",
         "Can’t reach them yet · Oru keeps trying"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with 2 undelivered and contact at 8:30 AM. Unchanged, that is the warning row;
        // contact 5 minutes ago keeps the same wording with 10:25 AM but lowers the tone to idle.
        OruConnectedFamily f = stuckFamily(clock, "The Vovs", 2);
        c.change(f);
        const DeliverySummary d = deliveryLine(f, clock);
        EXPECT_EQ(d.tone, c.tone);
        EXPECT_EQ(d.text, c.text);
    }
}

} // namespace
} // namespace oru::test
