/*
 * Checks the diagnostics report from its text to the saved file, and the support email that goes
 * with it. The text is built from plain facts with no server involved; a collecting function fills
 * those facts from two admin routes and must still give a report when neither answers. Saving is
 * checked on a temporary home folder, where name, access rights, replacement and failure can be
 * seen on disk. A recording opener stands in for the desktop, so nothing is really opened.
 */
#include "app/client/oru_client.h"
#include "app/core/diagnostics_report.h"
#include "app/core/opener.h"
#include "app/core/product_settings.h"
#include "support/fake_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace oru;
using namespace oru::test;

namespace {

// One fixed time serves both forms: the report prints it down to the millisecond as 09:05:07.042,
// while the file name stops at the minute, 09.05.
const QDateTime kWritten(QDate(2026, 3, 2), QTime(9, 5, 7, 42));

// Builds the part that is the same in each report, so that a case spells out only its App line and
// the sections after it.
QString head(const QString& app)
{
    return QStringLiteral("Oru Server diagnostics report\nGenerated: 2026-03-02 09:05:07.042\n") + app +
           QStringLiteral("\n\n");
}

const QString kLogHeading = QStringLiteral("== Recent server log (metadata only, no message content) ==\n");

TEST(DiagnosticsReport, Contents)
{
    // In the checks, only a true ok gives [OK  ] and only a false one [FAIL]; null, a missing
    // value and the string "yes" all give [OFF ]. The marks are padded to equal width. A missing
    // label or detail is printed as null, and an entry that is not a map is skipped.
    struct Case {
        const char* name;
        QString version, build;
        // Facts are picked from a fixed list in a fixed order, so secret_thing is never written
        // however the server sorts its answer. A key that is present with null, such as python,
        // still gets its line, while an absent key gets none. Numbers keep their form: 3.0 stays
        // 3.0 and 12 stays 12.
        Value health, diagnostics;
        QString text;
    } cases[] = {
        {"silent server: every heading, no lines", "1.2.0", "57", Value::object(), Value::object(),
         head("App: 1.2.0 (build 57)") + "== Health checks ==\n\n== Server ==\n\n" + kLogHeading},
        {"empty build: the version alone", "1.2.0", "", Value::object(), Value::object(),
         head("App: 1.2.0") + "== Health checks ==\n\n== Server ==\n\n" + kLogHeading},
        {"neither version nor build", "", "", Value::object(), Value::object(),
         head("App: ") + "== Health checks ==\n\n== Server ==\n\n" + kLogHeading},
        {"checks: ok, failed, off, missing parts, not a map", "1", "",
         Value{{"checks",
                Value::array({Value{{"label", "Disk"}, {"detail", "40 GB free"}, {"ok", true}},
                              Value{{"label", "Model"}, {"detail", "not loaded"}, {"ok", false}},
                              Value{{"label", "Relay"}, {"detail", "off"}, {"ok", nullptr}},
                              Value{{"ok", "yes"}}, "not a check", Value{{"label", 3}, {"detail", 2.5}}})}},
         Value::object(),
         head("App: 1") +
             "== Health checks ==\n[OK  ] Disk: 40 GB free\n[FAIL] Model: not loaded\n"
             "[OFF ] Relay: off\n[OFF ] null: null\n[OFF ] 3: 2.5\n\n== Server ==\n\n" +
             kLogHeading},
        {"server facts in their fixed order, others left out", "1", "", Value{{"checks", "not a list"}},
         Value{{"remote_access", false},
               {"secret_thing", "never written"},
               {"uptime_seconds", 3.0},
               {"server_name", "Home"},
               {"build", 412},
               {"python", nullptr},
               {"model_tier", Value::array({"a"})},
               {"log_tail", Value::array({"started", 7, true})}},
         head("App: 1") +
             "== Health checks ==\n\n== Server ==\nserver_name: Home\nbuild: 412\n"
             "uptime_seconds: 3.0\npython: null\nmodel_tier: [\"a\"]\nremote_access: false\n\n" +
             kLogHeading + "started\n7\ntrue\n"},
        {"uptime without a name: one line", "1", "", Value::object(), Value{{"uptime_seconds", 12}},
         head("App: 1") + "== Health checks ==\n\n== Server ==\nuptime_seconds: 12\n\n" + kLogHeading},
        {"a log tail that is not a list writes nothing", "1", "", Value::object(), Value{{"log_tail", "x"}},
         head("App: 1") + "== Health checks ==\n\n== Server ==\n\n" + kLogHeading},
    };
    for (const auto& c : cases) {
        DiagnosticsFacts facts{kWritten, c.version, c.build, c.health, c.diagnostics};
        EXPECT_EQ(diagnosticsReportText(facts), c.text) << c.name;
    }
}

TEST(DiagnosticsReport, FileNameUsesTheLocalMinute)
{
    // Seconds are cut off, not rounded: 09:05:59 still gives 09.05.
    EXPECT_EQ(diagnosticsFileName(QDateTime(QDate(2026, 3, 2), QTime(9, 5, 59))),
              QStringLiteral("oru-diagnostics-2026-03-02T09.05.txt"));
    EXPECT_EQ(diagnosticsFileName(QDateTime(QDate(2026, 12, 31), QTime(23, 59))),
              QStringLiteral("oru-diagnostics-2026-12-31T23.59.txt"));
}

class ReportFileTest : public ::testing::Test {
protected:
    QString read(const QString& path)
    {
        QFile file(path);
        // An ASSERT cannot be used here because it returns without a value, which a function
        // returning a QString does not allow.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }
    // A new home for each test, with no Downloads folder until the test makes one.
    TempHome home;
    RecordingOpener opener;
};

TEST_F(ReportFileTest, SavesInDownloadsReplacingTheSameMinuteAndShowsTheFolder)
{
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
    const auto first = writeReportToDownloads(QStringLiteral("first\n"), home.path(), kWritten, &opener);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, home.path() + QStringLiteral("/Downloads/oru-diagnostics-2026-03-02T09.05.txt"));
    const auto second =
        writeReportToDownloads(QStringLiteral("second ✓\n"), home.path(), kWritten.addSecs(30), &opener);
    ASSERT_EQ(second, first);
    EXPECT_EQ(read(*first), QStringLiteral("second ✓\n"));
    // It names the household's people and devices: nobody else may read it.
    struct stat saved {};
    ASSERT_EQ(::stat(QFile::encodeName(*first).constData(), &saved), 0);
    // Only the permission bits are compared. The file looked at is the replaced one, so the rights
    // must hold for a second save as well as a first.
    EXPECT_EQ(saved.st_mode & 0777, 0600u);
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(home.path() + QStringLiteral("/Downloads")));
}

TEST_F(ReportFileTest, AWrittenReportCountsEvenWhenNoFileManagerOpens)
{
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
    // A file manager that does not open is no reason to report failure, since the report is
    // already on disk. The null opener further down skips that step altogether.
    opener.answer = false;
    const auto path = writeReportToDownloads(QStringLiteral("report\n"), home.path(), kWritten, &opener);
    ASSERT_TRUE(path);
    EXPECT_EQ(read(*path), QStringLiteral("report\n"));
    EXPECT_TRUE(writeReportToDownloads(QStringLiteral("report\n"), home.path(), kWritten, nullptr));
}

TEST_F(ReportFileTest, NothingIsSavedWithoutAHomeOrADownloadsFolder)
{
    EXPECT_FALSE(writeReportToDownloads(QStringLiteral("r\n"), QString(), kWritten, &opener));
    // The home exists but has no Downloads folder, and the function neither creates one nor saves
    // elsewhere.
    EXPECT_FALSE(writeReportToDownloads(QStringLiteral("r\n"), home.path(), kWritten, &opener));
    // A folder where the file should go makes the write fail.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Downloads/oru-diagnostics-2026-03-02T09.05.txt")));
    EXPECT_FALSE(writeReportToDownloads(QStringLiteral("r\n"), home.path(), kWritten, &opener));
    // The folder is shown only after a save that worked, so three failures leave the opener
    // unused.
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(ReportFileTest, ASymlinkPlantedAtTheNameIsReplacedNeverWrittenThrough)
{
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
    const QString name = home.path() + QStringLiteral("/Downloads/oru-diagnostics-2026-03-02T09.05.txt");
    const QString victim = home.path() + QStringLiteral("/victim");
    const QString nowhere = home.path() + QStringLiteral("/created-through-the-link");
    // The two targets catch different mistakes: writing through a link to an existing file would
    // change "keep", and writing through a dangling link would create a file where none was.
    for (const QString& target : {victim, nowhere}) {
        SCOPED_TRACE(target.toStdString());
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("keep");
        }
        // In the second round the report from the first still has this name, and the link cannot
        // be created while a file is there.
        QFile::remove(name);
        ASSERT_TRUE(QFile::link(target, name));
        const auto path = writeReportToDownloads(QStringLiteral("report\n"), home.path(), kWritten, nullptr);
        ASSERT_TRUE(path);
        EXPECT_FALSE(QFileInfo(*path).isSymLink());
        EXPECT_EQ(read(*path), QStringLiteral("report\n"));
        EXPECT_EQ(read(victim), QStringLiteral("keep"));
        EXPECT_FALSE(QFile::exists(nowhere));
    }
    // Hidden files are counted too, because a temporary file may have a name with a leading dot.
    // The one entry left is the report itself.
    EXPECT_EQ(QDir(home.path() + QStringLiteral("/Downloads")).entryList(QDir::Files | QDir::Hidden).size(),
              1)
        << "no temporary file is left behind";
}

TEST(DiagnosticsReport, CollectsFromTheServerAndCopesWithSilence)
{
    FakeClock clock;
    Timings timings;
    ScriptedHttpServer http;
    OruClient client([] { return std::optional<QString>(); }, clock, timings);
    client.setBaseUrl(http.baseUrl());

    // No route has been scripted yet, so both reads come back without facts. The report must be
    // complete even so, with all its headings, as it is needed most when the server is in trouble.
    auto silent =
        await(collectDiagnosticsReport(client, QStringLiteral("1.0"), QStringLiteral("3"), kWritten));
    ASSERT_TRUE(silent);
    EXPECT_EQ(*silent, head("App: 1.0 (build 3)") + "== Health checks ==\n\n== Server ==\n\n" + kLogHeading);

    http.on("GET", "/v1/admin/health",
            ScriptedAnswer::json(200, R"({"checks":[{"label":"Disk","detail":"ok","ok":true}]})"));
    http.on("GET", "/v1/admin/diagnostics",
            ScriptedAnswer::json(200, R"({"server_name":"Home","log_tail":["boot"]})"));
    auto report = await(collectDiagnosticsReport(client, QStringLiteral("1.0"), QString(), kWritten));
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, head("App: 1.0") +
                           "== Health checks ==\n[OK  ] Disk: ok\n\n== Server ==\nserver_name: Home\n\n" +
                           kLogHeading + "boot\n");
}

TEST(SupportEmail, FixedSubjectAndBodyPercentEncoded)
{
    const QUrl url = supportEmailUrl(QStringLiteral("help@oru.example"));
    // Spaces must appear as %20 and line breaks as %0A; a plus sign for a space would show up as a
    // plus in many mail programs.
    EXPECT_EQ(
        QString::fromLatin1(url.toEncoded()),
        QStringLiteral("mailto:help@oru.example?subject=Oru%20Server%20problem%20report"
                       "&body=What%20happened%3A%0A%0A%0A(Please%20attach%20the%20diagnostics%20report%20"
                       "saved%20from%20Troubleshooting.)"));

    RecordingOpener opener;
    EXPECT_EQ(oru::test::await(openSupportEmail(opener)), std::optional<bool>(true));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(
        opener.opened[0].toString().startsWith(QStringLiteral("mailto:") + settings::kSupportEmailAddress));
    // Unlike the saved report, nothing remains if the mail program does not open, so here the
    // opener's answer is passed on to the caller.
    opener.answer = false;
    EXPECT_EQ(oru::test::await(openSupportEmail(opener)), std::optional<bool>(false));
}

} // namespace
