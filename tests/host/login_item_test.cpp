/*
 * Drives the autostart entry through real files under a temporary home, then tests the Exec parser
 * and the entry reader by themselves. A test calls LoginItem by action name through run(), which
 * answers a status word, and then checks the disk or reads the entry back with readGroup and
 * parseExec. Steps within a test build on the files left by earlier ones, so their order matters.
 * Each test makes its own home.
 */
#include "host/desktop_entry.h"
#include "host/login_item.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using oru::host::LoginItem;
namespace entry = oru::host::desktop_entry;

class LoginItemTest : public ::testing::Test {
protected:
    LoginItemTest()
    {
        // A host program whose path needs quoting: spaces, a quote, a dollar and a percent sign.
        const QString dir = home.path() + QStringLiteral("/Oru \"Server\" $HOME 100%");
        // QFile::open creates a file but no missing parent folders, so the folder has to exist
        // first.
        QDir().mkpath(dir);
        executable = dir + QStringLiteral("/OruServer");
        QFile file(executable);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The callback holds the fixture's this pointer, so an item must not outlive the test. It
    // records the path it is given instead of opening anything.
    LoginItem item()
    {
        return LoginItem(configHome(), executable, [this](const QString& f) { opened << f; });
    }
    QString configHome() const { return home.path() + QStringLiteral("/xdg-config"); }

    oru::test::TempHome home;
    QString executable;
    QStringList opened;
};

TEST_F(LoginItemTest, RegisterWritesAnAutostartEntryThatStartsUsAsALoginItem)
{
    LoginItem login = item();
    EXPECT_EQ(login.run(QStringLiteral("status")), "notRegistered");
    EXPECT_EQ(login.run(QStringLiteral("register")), "enabled");
    EXPECT_EQ(login.entryPath(), configHome() + QStringLiteral("/autostart/oru-server.desktop"));

    // Reading the entry back through the parser checks what the Exec line means, not how it is
    // spelled. The path must return as a single argument although it holds spaces, a quote, a
    // dollar and a percent sign.
    const auto group = entry::readGroup(login.entryPath());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->at("Type"), "Application");
    const auto exec = entry::parseExec(group->at("Exec"));
    ASSERT_TRUE(exec);
    EXPECT_EQ(*exec, (QStringList{executable, "--login-item"})) << group->at("Exec").toStdString();

    EXPECT_EQ(login.run(QStringLiteral("register")), "enabled") << "registering again is harmless";
    EXPECT_EQ(login.run(QStringLiteral("unregister")), "notRegistered");
    EXPECT_FALSE(QFile::exists(login.entryPath()));
    EXPECT_EQ(login.run(QStringLiteral("unregister")), "notRegistered");
}

TEST_F(LoginItemTest, StatusFollowsWhatTheSessionDidToTheEntry)
{
    LoginItem login = item();
    login.run(QStringLiteral("register"));
    // Appending leaves the registered lines in place and puts the new key after them. A failed
    // ASSERT leaves just this lambda, not the test.
    auto rewrite = [&](const QByteArray& extra) {
        QFile file(login.entryPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(extra);
    };
    rewrite("Hidden=true\n");
    EXPECT_EQ(login.status(), "requiresApproval");

    // Registering writes the entry afresh: if Hidden=true were still in it, the status below could
    // not be enabled.
    login.run(QStringLiteral("register"));
    rewrite("X-GNOME-Autostart-enabled=false\n"); // the first value of a key counts
    EXPECT_EQ(login.status(), "enabled");

    // This comes last because nothing puts the program back. The entry itself stays, so the status
    // has to look at the program too.
    QFile::remove(executable);
    EXPECT_EQ(login.status(), "notFound") << "the entry's program is gone";
}

TEST_F(LoginItemTest, RegisteringReplacesASymlinkPlantedAtTheEntryNeverItsTarget)
{
    LoginItem login = item();
    // The link is planted before any register has run, so the test must make the folder itself.
    ASSERT_TRUE(QDir().mkpath(login.folder()));
    const QString victim = home.path() + QStringLiteral("/victim.desktop");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nName=Someone else\n");
    }
    ASSERT_TRUE(QFile::link(victim, login.entryPath()));
    EXPECT_EQ(login.run(QStringLiteral("register")), "enabled");
    // Three things are checked: the entry is no longer a link, the target's bytes are unchanged,
    // and the folder holds one file. Hidden files count as well, so a leftover temporary dot file
    // would show.
    EXPECT_FALSE(QFileInfo(login.entryPath()).isSymLink());
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[Desktop Entry]\nName=Someone else\n"));
    EXPECT_EQ(QDir(login.folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(LoginItemTest, OpenSettingsShowsTheAutostartFolderAndAnswersTheStatus)
{
    LoginItem login = item();
    EXPECT_EQ(login.run(QStringLiteral("openSettings")), "notRegistered");
    EXPECT_EQ(opened, QStringList{configHome() + QStringLiteral("/autostart")});
    EXPECT_EQ(login.run(QStringLiteral("fly")), "notRegistered") << "unknown actions only read the status";
}

TEST_F(LoginItemTest, AFailingRegisterStillAnswersTheStatus)
{
    // The config folder is a file, so the autostart folder can't be made.
    QFile blocker(configHome());
    // Opening for writing creates the file, which then occupies the name the folder would need.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(item().run(QStringLiteral("register")), "notRegistered");
}

// No arguments (nullopt) means the value is rejected, which is different from an empty list.
struct ExecCase {
    QString stored;
    std::optional<QStringList> arguments;
};

class ExecParsing : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecParsing, ReadsQuotingEscapesAndFieldCodes)
{
    EXPECT_EQ(entry::parseExec(GetParam().stored), GetParam().arguments) << GetParam().stored.toStdString();
}

// A field code such as %U vanishes, while %% becomes one percent sign. Backslashes are undone
// twice, once for the stored string and once for the quoted argument, so four of them before an
// escaped quote come back as one backslash and the quote. An unclosed quote, an empty value and a
// lone field code leave no usable command.
INSTANTIATE_TEST_SUITE_P(Table, ExecParsing,
                         ::testing::Values(ExecCase{"/usr/bin/oru", QStringList{"/usr/bin/oru"}},
                                           ExecCase{"oru %U --x", QStringList{"oru", "--x"}},
                                           ExecCase{"oru 100%%", QStringList{"oru", "100%"}},
                                           ExecCase{R"("/a b/oru" "x\\\\\"y")",
                                                    QStringList{"/a b/oru", "x\\\"y"}},
                                           ExecCase{R"("/a b/oru)", std::nullopt}, ExecCase{"", std::nullopt},
                                           ExecCase{"%f", std::nullopt}));

// The empty argument at the end must come back as an argument of its own, and the percent sign
// must not be read as the start of a field code.
TEST(ExecQuoting, EveryArgumentSurvivesTheRoundTrip)
{
    const QStringList arguments{"/plain/path", "with space", "quote\"d", "back\\slash", "dollar$x", "tick`x",
                                "100%",        "semi;colon", ""};
    EXPECT_EQ(entry::parseExec(entry::execValue(arguments)), arguments);
}

// What an entry says decides what we start: only a regular file at the name itself, of a sensible size.
TEST(EntryReading, OnlyARegularFileOfSensibleSizeIsRead)
{
    oru::test::TempHome home;
    const QString dir = home.path();
    // EXPECT is used because ASSERT can't be used in a lambda that returns a value.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QByteArray entryText("[Desktop Entry]\r\nType=Application\r\nExec=/bin/true\r\n");
    const QString real = write(QStringLiteral("real.desktop"), entryText);
    const auto group = entry::readGroup(real);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->at("Exec"), "/bin/true") << "line ends of either kind";

    const QString link = dir + QStringLiteral("/link.desktop");
    // The target is the entry that was just read successfully, so the link itself is the one
    // reason to refuse.
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_FALSE(entry::readGroup(link)) << "a symlink is not followed";

    const QString fifo = dir + QStringLiteral("/fifo.desktop");
    // A plain open for reading blocks on a pipe without a writer, so a reader that doesn't check
    // the file type first would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(entry::readGroup(fifo)) << "nothing that could hold the read open";
    EXPECT_FALSE(entry::readGroup(dir)) << "nor a folder";

    // The entry text is 51 bytes and ends its last line, so the padding forms one long comment
    // line. That gives 65587 bytes, which must be refused, and 61491 below, which must be read;
    // the limit lies somewhere between.
    QByteArray padded = entryText;
    padded.append(QByteArray(64 * 1024, '#'));
    EXPECT_FALSE(entry::readGroup(write(QStringLiteral("huge.desktop"), padded))) << "far too large";
    QByteArray full = entryText;
    full.append(QByteArray(60 * 1024, '#'));
    EXPECT_TRUE(entry::readGroup(write(QStringLiteral("full.desktop"), full))) << "large, but an entry";
}

} // namespace
