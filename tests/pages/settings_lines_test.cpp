/*
 * Tests the functions that turn server JSON and status records into the sentences of the settings
 * page, and the helpers of the encrypted export: naming the file, writing it, and finding the
 * folders the backup leaves out. Much of the input is raw JSON passed through parseJson, so
 * missing fields and wrong types arrive as they would from a server. Dates are judged by a fake
 * clock or a zone passed in. Only the write test runs coroutines and touches the disk, inside a
 * temporary directory.
 */
#include "app/client/oru_status_records.h"
#include "app/pages/backup_export.h"
#include "app/pages/settings_lines.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace oru::test {
namespace {

// A failed last result comes first, with its reason if it has one, even when an older backup
// exists. Next comes a readable last backup, then "No backups yet.", which also covers a "last" of
// the wrong type. A missing count is shown as 0.
TEST(SettingsLines, BackupLineTakesTheFirstThatHolds)
{
    // Two hours after the 07:30 in the cases, hence "2h ago".
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC));
    struct Case {
        const char* json;
        QString line;
    } cases[] = {
        {R"({})", QStringLiteral("No backups yet.")},
        {R"({"last": "yesterday"})", QStringLiteral("No backups yet.")},
        {R"({"last_result": {"ok": false}})", QStringLiteral("The last backup didn\u2019t finish.")},
        {R"({"last_result": {"ok": false, "reason": "Disk full."}, "last": {"created_at": "2026-03-14T07:30:00Z"}})",
         QStringLiteral("The last backup didn\u2019t finish. Disk full.")},
        {R"({"last_result": {"ok": true}, "last": {"created_at": "2026-03-14T07:30:00Z"}, "count": 3})",
         QStringLiteral("Last backup 2h ago \u00b7 3 kept.")},
        {R"({"last": {"created_at": "2026-03-14T07:30:00Z"}})",
         QStringLiteral("Last backup 2h ago \u00b7 0 kept.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backupLine(*parseJson(c.json), clock), c.line) << c.json;
}

// Awake needs support and a sleep_minutes of exactly 0. Missing minutes must not be taken for 0,
// or a Mac that does sleep would be shown as kept awake; without support a 0 means nothing.
TEST(SettingsLines, KeepAwakeFollowsPowerSupportAndSleepMinutes)
{
    struct Case {
        const char* json;
        bool supported, awake;
        QString line;
    } cases[] = {
        {R"({})", false, false, QStringLiteral("Not available on this Mac.")},
        {R"({"power": {"supported": false, "sleep_minutes": 0}})", false, false,
         QStringLiteral("Not available on this Mac.")},
        {R"({"power": {"supported": true, "sleep_minutes": 0}})", true, true,
         QStringLiteral("On while plugged in. To let it sleep again, use System Settings \u203a Energy.")},
        {R"({"power": {"supported": true}})", true, false,
         QStringLiteral("Off. While it sleeps, no one can reach Oru.")},
        {R"({"power": {"supported": true, "sleep_minutes": 10}})", true, false,
         QStringLiteral("Off. While it sleeps, no one can reach Oru.")},
    };
    for (const Case& c : cases) {
        // The JSON is reduced to two booleans first, and the sentence is made from those alone.
        const PowerState power = powerState(*parseJson(c.json));
        EXPECT_EQ(power.supported, c.supported) << c.json;
        EXPECT_EQ(power.awake, c.awake) << c.json;
        EXPECT_EQ(keepAwakeLine(power), c.line) << c.json;
    }
}

// "enabled" decides by itself. For notFound and notRegistered the wish decides: someone who asked
// for it is told that macOS didn't add Oru, while no wish or a wish of false gives the plain "Off"
// line.
TEST(SettingsLines, LoginItemLineByStatusAndWish)
{
    const QString off = QStringLiteral("Off. Oru starts only when someone opens it.");
    const QString retry =
        QStringLiteral("Off: macOS didn\u2019t add Oru to its Login Items. Turn this on to try again.");
    struct Case {
        QString status;
        std::optional<bool> wish;
        // Only the opening is compared. Two lines share "Off: macOS didn’t add Oru to its Login
        // Items.", so the notFound case runs on to "Keep" to tell them apart.
        QString begins;
    } cases[] = {
        {QStringLiteral("enabled"), std::nullopt, QStringLiteral("On. Oru starts in the menu bar")},
        {QStringLiteral("requiresApproval"), true, QStringLiteral("Needs your OK in System Settings")},
        {QStringLiteral("notFound"), true,
         QStringLiteral("Off: macOS didn\u2019t add Oru to its Login Items. Keep")},
        {QStringLiteral("notRegistered"), true, retry},
        {QStringLiteral("notFound"), false, off},
        {QStringLiteral("notRegistered"), std::nullopt, off},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(loginItemLine(c.status, c.wish).startsWith(c.begins)) << c.status.toStdString();
}

// No status gives no value, so nothing is claimed before one has been read. A status without an
// agreement is different and says "Not agreed yet".
TEST(SettingsLines, PrivacyRowsFollowTheStatus)
{
    const QTimeZone zone("Europe/Berlin");
    EXPECT_EQ(countingLine(std::nullopt), std::nullopt);
    EXPECT_EQ(agreedValue(std::nullopt, zone), std::nullopt);

    OruPrivacyStatus status;
    status.usageCounting = true;
    status.needsAcceptance = true;
    status.acceptedAt = QStringLiteral("2026-03-02T23:30:00Z");
    // Needing acceptance wins over counting and over an earlier agreement.
    EXPECT_TRUE(countingLine(status)->startsWith(QStringLiteral("Not counted until")));
    EXPECT_EQ(agreedValue(status, zone), QStringLiteral("Not agreed yet"));

    // The time of agreement stays as it was, so the new text shows that needsAcceptance alone had
    // been hiding it.
    status.needsAcceptance = false;
    EXPECT_EQ(countingLine(status), QStringLiteral("Counted in our totals."));
    // Late evening in UTC is the next day in Berlin.
    EXPECT_EQ(agreedValue(status, zone), QStringLiteral("Agreed Mar 3"));
    status.usageCounting = false;
    // Without a time the answer falls back to "Not agreed yet", although nothing asks for
    // acceptance any more.
    status.acceptedAt.reset();
    EXPECT_EQ(countingLine(status), QStringLiteral("Not counted."));
    EXPECT_EQ(agreedValue(status, zone), QStringLiteral("Not agreed yet"));

    EXPECT_EQ(shortDay(QStringLiteral("not a time"), zone), QString());
    EXPECT_EQ(shortDay(std::nullopt, zone), QString());
}

// Only the boolean true announces an update; the text "yes" does not. A known version takes the
// place of the word "Update", and an empty version leaves the footer without a trailing space.
TEST(SettingsLines, UpdatesValueAndFooter)
{
    EXPECT_EQ(updatesValue(Value::object()), QStringLiteral("Up to date"));
    EXPECT_EQ(updatesValue(Value{{"available", "yes"}}), QStringLiteral("Up to date"));
    EXPECT_EQ(updatesValue(Value{{"available", true}}), QStringLiteral("Update ready"));
    EXPECT_EQ(updatesValue(Value{{"available", true}, {"latest_version", "2.1"}}),
              QStringLiteral("2.1 ready"));
    EXPECT_EQ(footerText(QString()), QStringLiteral("Oru Server"));
    EXPECT_EQ(footerText(QStringLiteral("1.4.0")), QStringLiteral("Oru Server 1.4.0"));
}

// Month, day, hour and minute are padded to two digits, so 3 March at 9:05 becomes 20250303-0905
// and names sort by time.
TEST(BackupExport, FileNameFromLocalTime)
{
    EXPECT_EQ(exportFileName(QDateTime(QDate(2025, 3, 3), QTime(9, 5))),
              QStringLiteral("oru-backup-20250303-0905.obx"));
    EXPECT_EQ(exportFileName(QDateTime(QDate(2025, 12, 31), QTime(23, 59))),
              QStringLiteral("oru-backup-20251231-2359.obx"));
    // The clock's zone decides the date: 23:30 UTC is already the next day in Tokyo.
    FakeClock clock(QDateTime(QDate(2026, 1, 31), QTime(23, 30), Qt::UTC));
    // Tokyo is nine hours ahead of UTC, which turns 23:30 on January 31 into 08:30 on February 1.
    clock.setTimeZone(QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(exportFileName(clock.localNow()), QStringLiteral("oru-backup-20260201-0830.obx"));
}

// The write leaves the UI thread free: the task is still waiting when it hands back control, and the
// file is there, private, once it ends.
TEST(BackupExport, TheFileIsWrittenOffTheWindowsThread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.obx"));
    const QByteArray bytes(4 << 20, 'x');
    // A QCoro task starts running when it is called, so the write is already under way when
    // isReady is asked.
    QCoro::Task<bool> writing = writeExportFileAside(path, bytes);
    EXPECT_FALSE(writing.isReady()) << "written on the caller's thread";
    // The outer optional is empty when the task gave no result, which the ASSERT catches; the
    // inner value tells whether the write worked.
    const std::optional<bool> written = test::await(std::move(writing));
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    // Masks out everything but the read bits of group and others, and expects neither to be set.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The folder "none" doesn't exist. The writer doesn't create it and reports the failure as
    // false.
    QCoro::Task<bool> failing = writeExportFileAside(dir.filePath(QStringLiteral("none/copy.obx")), bytes);
    EXPECT_EQ(test::await(std::move(failing)), std::optional<bool>(false));
}

// A folder is listed when its kind is "own" and its files value is a whole number above zero. Here
// 1 and 12 pass, while 0, 2.5, the text "3" and the shared folder do not. Entries of the wrong
// shape are passed over without spoiling their neighbours, as is Den, whose folders value is an
// object and not a list.
TEST(BackupExport, OwnFoldersOnlyWithWholeFileCounts)
{
    const Value listing = *parseJson(R"({
        "nooks": [
            {"name": "Kitchen", "folders": [
                {"kind": "own", "files": 1, "path": "/v/kitchen"},
                {"kind": "shared", "files": 4, "path": "/v/shared"},
                {"kind": "own", "files": 0, "path": "/v/empty"},
                {"kind": "own", "files": 2.5, "path": "/v/half"},
                {"kind": "own", "files": "3", "path": "/v/text"},
                "not a folder"]},
            "not a nook",
            {"name": 7, "folders": [{"kind": "own", "files": 12, "path": "/v/seven"}]}],
        "count": 2,
        "beta": [{"name": "Den", "folders": {"kind": "own", "files": 3}}]
    })");
    const QList<OwnFolder> found = ownFolders(listing);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].nook, QStringLiteral("Kitchen"));
    EXPECT_EQ(found[0].path, QStringLiteral("/v/kitchen"));
    EXPECT_TRUE(ownFolderBody(found[0]).startsWith(QStringLiteral("It has 1 file, added from phones.")));
    EXPECT_EQ(ownFolderTitle(found[0]),
              QStringLiteral("Kitchen\u2019s own folder isn\u2019t inside the backup file"));
    // A name that is a number is turned into text, not dropped, and the body uses it the same way.
    EXPECT_EQ(found[1].nook, QStringLiteral("7"));
    EXPECT_TRUE(ownFolderBody(found[1]).startsWith(QStringLiteral("It has 12 files,")));
    EXPECT_TRUE(
        ownFolderBody(found[1]).endsWith(QStringLiteral("copy its videos back into 7\u2019s own folder.")));
    // A listing that could not be read is accepted and simply yields no folders.
    EXPECT_TRUE(ownFolders(std::nullopt).isEmpty());
}

} // namespace
} // namespace oru::test
