// The encrypted backup file: header layout, authenticated body, and how foreign or wrong files are told
// apart.

#include "standin/standin_backup.h"

#include <gtest/gtest.h>

namespace oru::standin {
namespace {

// openBackup() is not given this number, so whatever it needs to undo the sealing has to travel in
// the file.
constexpr int kFastIterations = 1000;

std::string sample()
{
    return sealBackup("2025-03-05T15:07:00Z", "correct horse", R"({"household":{}})", kFastIterations);
}

// Takes the layout apart by hand: 8 magic bytes, a 4-byte length with the highest byte first, then
// that many bytes of JSON. Length bytes 0, 0, 1, 4 would mean 256 + 4 = 260, with the body
// starting at 272.
TEST(BackupFormat, HeaderIsPlainAndBigEndian)
{
    const std::string file = sample();
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(file.substr(0, 8), std::string("ORUBKP1\n"));
    // Plain char may be signed, and a byte of 0x80 or more would then widen to a huge std::size_t
    // and spoil the sum.
    const auto* b = reinterpret_cast<const unsigned char*>(file.data());
    const std::size_t length =
        (std::size_t(b[8]) << 24) | (std::size_t(b[9]) << 16) | (std::size_t(b[10]) << 8) | b[11];
    ASSERT_GE(length, 1u);
    ASSERT_LE(12 + length, file.size());
    const auto header = nlohmann::ordered_json::parse(file.substr(12, length));
    EXPECT_EQ(header["created_at"], "2025-03-05T15:07:00Z");
    // The body is not the plain payload.
    EXPECT_EQ(file.find("household"), std::string::npos);
}

TEST(BackupFormat, OpensOnlyWithTheRightPassphrase)
{
    const std::string file = sample();
    const auto opened = openBackup(file, "correct horse");
    ASSERT_TRUE(std::holds_alternative<OpenedBackup>(opened));
    EXPECT_EQ(std::get<OpenedBackup>(opened).payload, R"({"household":{}})");
    EXPECT_EQ(std::get<OpenedBackup>(opened).header["created_at"], "2025-03-05T15:07:00Z");

    // Only a blank at the end differs, so the passphrase has to be taken as it is, without
    // trimming.
    const auto wrong = openBackup(file, "correct horse ");
    ASSERT_TRUE(std::holds_alternative<BackupFailure>(wrong));
    EXPECT_EQ(std::get<BackupFailure>(wrong), BackupFailure::WrongPassphrase);
}

TEST(BackupFormat, TamperingIsDetected)
{
    std::string changedDate = sample();
    // The length and the JSON stay valid, so the file still reads as a backup and only
    // authentication can notice the change. That is reported just like a wrong passphrase.
    changedDate[changedDate.find("2025")] = '1'; // the header is authenticated
    std::string changedBody = sample();
    changedBody[changedBody.size() - 20] ^= 0x01;
    for (const auto& file : {changedDate, changedBody}) {
        const auto result = openBackup(file, "correct horse");
        ASSERT_TRUE(std::holds_alternative<BackupFailure>(result));
        EXPECT_EQ(std::get<BackupFailure>(result), BackupFailure::WrongPassphrase);
    }
}

// The right passphrase is given each time, yet the answer must be Foreign: these files fail on
// their layout, before a passphrase can matter.
TEST(BackupFormat, ForeignFilesAreRefused)
{
    const std::string good = sample();
    std::string blankMagic = good;
    blankMagic[7] = ' ';
    std::string zeroLength = good;
    zeroLength[8] = zeroLength[9] = zeroLength[10] = zeroLength[11] = 0;
    std::string tooLong = good;
    tooLong[8] = 0;
    tooLong[9] = 1;
    tooLong[10] = 0;
    tooLong[11] = 1; // 65,537
    // A header that is valid JSON but not an object: length 2, then "[]". The explicit 4 keeps the
    // zero bytes, at which a string built from the literal alone would end.
    const std::string arrayHeader = std::string("ORUBKP1\n") + std::string("\0\0\0\x02", 4) + "[]";
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"eleven bytes", good.substr(0, 11)},     {"blank instead of line feed", blankMagic},
        {"zero header length", zeroLength},       {"header length over the limit", tooLong},
        {"header cut short", good.substr(0, 20)}, {"header is an array", arrayHeader},
        {"plain text", "just some notes\n"},
    };
    for (const auto& c : cases) {
        const auto result = openBackup(c.file, "correct horse");
        ASSERT_TRUE(std::holds_alternative<BackupFailure>(result)) << c.name;
        EXPECT_EQ(std::get<BackupFailure>(result), BackupFailure::Foreign) << c.name;
    }
}

} // namespace
} // namespace oru::standin
