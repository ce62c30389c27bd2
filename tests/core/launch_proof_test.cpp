/*
 * Checks the app's side of a challenge and answer exchange with its server, which rests on a key
 * file both can read. Shared test values fix what a LaunchProof built from a known key must
 * compute, and further tests cover which answers, key texts and files it accepts. A refused key
 * shows as an empty optional, so tests check for a value before using the proof. The file tests
 * work in temporary folders that are removed afterwards.
 */
#include "app/core/launch_proof.h"
#include "standin/launch_contract.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace oru;

namespace {

// Passes the length along because a string_view need not end in a zero byte.
QString q(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

TEST(LaunchProof, LabelsMatchTheServerContract)
{
    // Wrapping the label in a string_view compares the characters, not the addresses of two
    // constants.
    EXPECT_EQ(std::string_view(kLaunchProofLabel), launch::kProofLabel);
    EXPECT_EQ(std::string_view(kWindowPassLabel), launch::kWindowLabel);
}

// Both sides must get the same results from the same key and challenge. If a label, the hash input
// or the hex form changes on one side only, this fails.
TEST(LaunchProof, KnownAnswerSharedWithTheServer)
{
    const auto proof = LaunchProof::fromHex(q(launch::vector::kKeyHex));
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->expected(q(launch::vector::kChallenge)), q(launch::vector::kProofHex));
    EXPECT_EQ(proof->windowPass(), q(launch::vector::kWindowPassHex));
    EXPECT_TRUE(proof->verifies(q(launch::vector::kChallenge), q(launch::vector::kProofHex)));
}

TEST(LaunchProof, VerifiesOnlyTheExactAnswer)
{
    const auto proof = LaunchProof::fromHex(q(launch::vector::kKeyHex));
    ASSERT_TRUE(proof);
    const QString challenge = q(launch::vector::kChallenge);
    const QString right = q(launch::vector::kProofHex);
    // Changes only the last of the 64 characters, and always to a different digit, whatever the
    // right answer ends in. A comparison that stops early would accept it.
    QString oneOff = right;
    oneOff[63] = oneOff[63] == u'0' ? u'1' : u'0';
    struct Case {
        const char* name;
        std::optional<QString> answer;
        bool ok;
    } cases[] = {
        {"exact", right, true},
        {"capital letters", right.toUpper(), false},
        {"no answer", std::nullopt, false},
        {"empty", QString(), false},
        {"one character short", right.left(63), false},
        {"one character more", right + u'0', false},
        {"last digit differs", oneOff, false},
        {"answer for another challenge", proof->expected(QString(64, u'1')), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proof->verifies(challenge, c.answer), c.ok) << c.name;
}

// White space around the key is dropped and capital digits are accepted, unlike in answers. The
// rows with "g", "+1" and an inner blank keep the length at 64, so a length check alone cannot
// refuse them. The sign matters because common number parsers would read "+1" as a valid pair.
TEST(LaunchProof, ReadsTheKeyFileStrictly)
{
    QTemporaryDir dir;
    const QString key = q(launch::vector::kKeyHex);
    struct Case {
        const char* name;
        QByteArray content;
        bool readable;
    } cases[] = {
        {"64 characters", key.toLatin1(), true},
        {"with a line feed", key.toLatin1() + "\n", true},
        {"white space around", "  \t" + key.toLatin1() + "\r\n ", true},
        {"capital hexadecimal", key.toUpper().toLatin1(), true},
        {"62 characters", key.left(62).toLatin1(), false},
        {"66 characters", key.toLatin1() + "00", false},
        {"a character that is not hexadecimal", "g" + key.mid(1).toLatin1(), false},
        {"a sign inside a pair", "+1" + key.mid(2).toLatin1(), false},
        {"a blank inside", key.left(10).toLatin1() + " " + key.mid(11).toLatin1(), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("launch-key"));
        QFile file(path);
        // Each row reuses one path, so the old content has to go first; otherwise a short key
        // could end in bytes of the previous one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        const auto proof = LaunchProof::read(path);
        EXPECT_EQ(proof.has_value(), c.readable) << c.name;
        if (proof && c.readable) {
            // Being readable is not enough: trimmed and capital forms must yield the same key,
            // which the equal window pass shows.
            EXPECT_EQ(proof->windowPass(), q(launch::vector::kWindowPassHex)) << c.name;
        }
    }
    EXPECT_FALSE(LaunchProof::read(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(LaunchProof::read(dir.path())) << "a folder is not a key";
}

// Whoever can replace or write the key could answer for the server.
TEST(LaunchProof, ReadsOnlyAKeyFileThatNobodyElseControls)
{
    QTemporaryDir dir;
    const QByteArray key =
        QByteArray(launch::vector::kKeyHex.data(), qsizetype(launch::vector::kKeyHex.size()));
    const QString good = dir.filePath(QStringLiteral("good"));
    // Sets the mode with chmod after writing, because the mode of a newly created file also
    // depends on the process umask, while chmod applies exactly the bits given.
    auto writeKey = [&](const QString& path, mode_t mode) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(key);
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    writeKey(good, 0600);
    struct Case {
        const char* name;
        // Creates its file only when the loop reaches the row and returns the path to read.
        std::function<QString()> make;
        bool readable;
    } cases[] = {
        {"ours, private", [&] { return good; }, true},
        {"ours, others may read",
         [&] {
             const QString p = dir.filePath("r");
             writeKey(p, 0644);
             return p;
         },
         true},
        {"group may write",
         [&] {
             const QString p = dir.filePath("g");
             writeKey(p, 0620);
             return p;
         },
         false},
        {"others may write",
         [&] {
             const QString p = dir.filePath("o");
             writeKey(p, 0602);
             return p;
         },
         false},
        {"a symlink to a good key",
         [&] {
             const QString p = dir.filePath("link");
             // The target is the key accepted in the first row, so a refusal can only come from
             // the link itself.
             QFile::link(good, p);
             return p;
         },
         false},
        {"a FIFO, which must not hold the read",
         [&] {
             // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A
             // read that blocks would hang the test instead of failing it.
             const QString p = dir.filePath("fifo");
             ::mkfifo(QFile::encodeName(p).constData(), 0600);
             return p;
         },
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchProof::read(c.make()).has_value(), c.readable) << c.name;

    // Another user's key, however private; a test run without the right to give files away skips this.
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    writeKey(theirs, 0600);
    // Giving a file away normally needs special rights. The skip leaves the test at once, so this
    // check has to stay last, after the table has run.
    if (::chown(QFile::encodeName(theirs).constData(), ::geteuid() + 1, ::getegid()) != 0) {
        GTEST_SKIP() << "cannot give a file to another user here";
    }
    EXPECT_FALSE(LaunchProof::read(theirs)) << "owned by another user";
}

TEST(LaunchProof, ChallengesAreFreshLowercaseHex)
{
    const QString a = LaunchProof::challenge();
    const QString b = LaunchProof::challenge();
    // The anchors and the exact count refuse capitals and any other length. Two calls must also
    // differ, since a repeated challenge would have a repeated answer.
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    EXPECT_TRUE(hex.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(hex.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
}

TEST(LaunchProof, KeyFileLivesInTheSupportFolder)
{
    // The path is built from the home folder passed in, so no such user or folder has to exist.
    EXPECT_EQ(LaunchProof::keyFilePath(QStringLiteral("/home/ada")),
              QStringLiteral("/home/ada/Library/Application Support/Oru/support/launch-key"));
}

} // namespace
