// The launch key file and the proof, checked against the known-answer vector that the app shares.

#include "standin/launch_contract.h"
#include "standin/standin_crypto.h"
#include "standin_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace oru::test {
namespace {

using standin::fromHex;
using standin::hmacSha256;
using standin::toHex;

// Gives an empty string when the file can't be opened, so a missing key shows up in the callers'
// checks. trimmed() drops whitespace around the text, such as a final newline, so a size checked
// later counts the key alone.
std::string readKeyFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed().toStdString();
}

TEST(LaunchContract, KnownAnswerVector)
{
    const auto key = fromHex(launch::vector::kKeyHex);
    ASSERT_TRUE(key);
    // The proof covers the label directly followed by the challenge, with no separator between
    // them. The window pass uses the same key over its own label only.
    const std::string message = std::string(launch::kProofLabel) + std::string(launch::vector::kChallenge);
    EXPECT_EQ(toHex(hmacSha256(*key, message)), launch::vector::kProofHex);
    EXPECT_EQ(toHex(hmacSha256(*key, launch::kWindowLabel)), launch::vector::kWindowPassHex);
}

class LaunchKeyTest : public StandinFixture {};

TEST_F(LaunchKeyTest, KeyFileIsPrivateAndTheProofUsesIt)
{
    start("fresh");
    const std::string text = readKeyFile(server->launchKeyPath());
    // 32 bytes in hex make 64 characters. The search below passes only for lowercase digits, so an
    // 'A' would fail it.
    ASSERT_EQ(text.size(), 64u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);

    struct stat fileStat {};
    struct stat folderStat {};
    ASSERT_EQ(::stat(server->launchKeyPath().c_str(), &fileStat), 0);
    const std::string folder =
        QFileInfo(QString::fromStdString(server->launchKeyPath())).path().toStdString();
    ASSERT_EQ(::stat(folder.c_str(), &folderStat), 0);
    // st_mode also carries the file type, which the mask removes: 0100600 for a regular file
    // becomes 0600.
    EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
    EXPECT_EQ(folder, home.path().toStdString() + "/Library/Application Support/Oru/support");

    const auto key = fromHex(text);
    const std::string challenge(launch::vector::kChallenge);
    const auto answer = client->post("/v1/launch/prove", Json{{"challenge", challenge}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json["proof"], toHex(hmacSha256(*key, std::string(launch::kProofLabel) + challenge)));
    // The pass must come from the key on disk too, not only the proof.
    EXPECT_EQ(server->windowPass(), toHex(hmacSha256(*key, launch::kWindowLabel)));
}

TEST_F(LaunchKeyTest, EveryStartWritesAFreshKey)
{
    start("household");
    // Read before restart(), because the comparison needs the text from before the second start.
    const std::string first = readKeyFile(server->launchKeyPath());
    restart();
    const std::string second = readKeyFile(server->launchKeyPath());
    // Without this check an unreadable file would pass the test, since an empty string also
    // differs from the first key.
    EXPECT_EQ(second.size(), 64u);
    EXPECT_NE(first, second);
}

TEST_F(LaunchKeyTest, ImpostorGivesAProofThatDoesNotVerify)
{
    start("fresh", [](auto& o) { o.impostor = true; });
    const auto key = fromHex(readKeyFile(server->launchKeyPath()));
    const std::string challenge(launch::vector::kChallenge);
    const auto answer = client->post("/v1/launch/prove", Json{{"challenge", challenge}});
    ASSERT_EQ(answer.status, 200);
    // A missing proof would also satisfy the inequality below, so a string is required first.
    ASSERT_TRUE(answer.json["proof"].is_string());
    EXPECT_NE(answer.json["proof"], toHex(hmacSha256(*key, std::string(launch::kProofLabel) + challenge)));
    // The probe still answers: the app must tell the impostor apart by the proof alone.
    EXPECT_EQ(client->get("/v1/onboarding/status").status, 200);
}

TEST_F(LaunchKeyTest, ProofNeedsAChallengeText)
{
    start("fresh");
    // Both an absent challenge and one of the wrong JSON type, here the number 7, must be refused.
    EXPECT_EQ(client->post("/v1/launch/prove", Json::object()).status, 400);
    EXPECT_EQ(client->post("/v1/launch/prove", Json{{"challenge", 7}}).status, 400);
}

} // namespace
} // namespace oru::test
