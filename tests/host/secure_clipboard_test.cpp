/*
 * Tests two channels the App side can call: one copies text and clears it after a time, the other
 * reports the time zone and excludes files from backup. Clipboard tests mostly call copyEphemeral
 * directly and move a fake clock, while FakeClipboard stands in for the desktop's. Storage tests
 * go through a channel pair and touch a real file, because the exclusion is an attribute on that
 * file.
 */
#include "host/secure_clipboard.h"
#include "host/storage_channel.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/xattr.h>

namespace {

using oru::Value;
using namespace std::chrono_literals;

// An empty clipboard is nullopt, which is not the same as holding an empty text; some of the cases
// below depend on that.
class FakeClipboard final : public oru::host::Clipboard {
public:
    std::optional<QString> text() const override { return m_text; }
    void setText(const QString& text) override { m_text = text; }
    void clear() override { m_text.reset(); }

private:
    std::optional<QString> m_text;
};

class SecureClipboardTest : public ::testing::Test {
protected:
    oru::test::FakeClock clock;
    oru::Timings timings;
    FakeClipboard clipboard;
    oru::host::SecureClipboardChannel channel{clipboard, clock, timings};
};

TEST_F(SecureClipboardTest, ClearsAfterItsTimeWhileItStillHoldsTheText)
{
    channel.copyEphemeral(Value{{"text", "abc"}, {"ttlSeconds", 30}});
    EXPECT_EQ(clipboard.text(), "abc");
    // One second short of the time the text is still there, and it goes at exactly 30.
    clock.advance(29s);
    EXPECT_EQ(clipboard.text(), "abc");
    clock.advance(1s);
    EXPECT_EQ(clipboard.text(), std::nullopt);
}

TEST_F(SecureClipboardTest, LeavesWhatTheUserCopiedMeanwhile)
{
    channel.copyEphemeral(Value{{"text", "abc"}, {"ttlSeconds", 30}});
    clock.advance(10s);
    clipboard.setText("mine");
    // The clock now stands at 40 seconds, so the check due at 30 has run. It found a text other
    // than the one copied and left it alone.
    clock.advance(30s);
    EXPECT_EQ(clipboard.text(), "mine");
}

// A second copy doesn't cancel the first one's check, and a check compares nothing but the text.
// Copied at 0 and again at 20, the text goes at 30, ten seconds after the second copy.
TEST_F(SecureClipboardTest, EachCopyKeepsItsOwnCheck)
{
    channel.copyEphemeral(Value{{"text", "abc"}, {"ttlSeconds", 30}});
    clock.advance(20s);
    channel.copyEphemeral(Value{{"text", "abc"}, {"ttlSeconds", 30}});
    clock.advance(10s);
    EXPECT_EQ(clipboard.text(), std::nullopt) << "the first copy's check clears the same text";
}

struct TtlCase {
    const char* label;
    Value args;
    QString copied;
    std::optional<std::chrono::seconds> clearedAfter; // nothing: stays
};

class CopyArguments : public SecureClipboardTest, public ::testing::WithParamInterface<TtlCase> {};

TEST_P(CopyArguments, ReadLenientlyWithTheirDefaults)
{
    const TtlCase& c = GetParam();
    channel.copyEphemeral(c.args);
    EXPECT_EQ(clipboard.text(), c.copied) << c.label;
    if (c.clearedAfter) {
        // Stepping to a second before the expected time and then onto it catches a clear that
        // comes too early as well as one that comes too late. For a ttl of 5 that is 4 and then 1.
        clock.advance(*c.clearedAfter - 1s);
        EXPECT_TRUE(clipboard.text().has_value()) << c.label;
        clock.advance(1s);
        EXPECT_FALSE(clipboard.text().has_value()) << c.label;
    } else {
        // Thirty days of fake time, far beyond any ttl in the table, show that no clear was
        // scheduled.
        clock.advance(std::chrono::hours(24 * 30));
        EXPECT_EQ(clipboard.text(), c.copied) << c.label;
    }
}

// A ttl that is missing or not a whole number becomes 30, but zero and negative numbers are valid
// and mean that the text stays. Arguments without a usable text still copy, so the empty text
// replaces what the clipboard held and is cleared in its turn.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyArguments,
    ::testing::Values(
        TtlCase{"ttl zero keeps it", Value{{"text", "k"}, {"ttlSeconds", 0}}, "k", std::nullopt},
        TtlCase{"negative ttl keeps it", Value{{"text", "k"}, {"ttlSeconds", -5}}, "k", std::nullopt},
        TtlCase{"text ttl counts as 30", Value{{"text", "k"}, {"ttlSeconds", "5"}}, "k", 30s},
        TtlCase{"fraction ttl counts as 30", Value{{"text", "k"}, {"ttlSeconds", 5.5}}, "k", 30s},
        TtlCase{"missing ttl counts as 30", Value{{"text", "k"}}, "k", 30s},
        TtlCase{"ttl of 5", Value{{"text", "k"}, {"ttlSeconds", 5}}, "k", 5s},
        TtlCase{"text not a string copies the empty text", Value{{"text", 12}, {"ttlSeconds", 2}}, "", 2s},
        TtlCase{"no map copies the empty text", Value("abc"), "", 30s}));

// Goes through a channel pair because the choice by method name is made in handle(), which the
// direct calls above skip.
TEST_F(SecureClipboardTest, OtherMethodsAreNotImplemented)
{
    auto [hostEnd, appEnd] = oru::MethodChannel::createPair(QStringLiteral("x/secure_clipboard"));
    hostEnd->setHandler(
        [this](const oru::MethodCall& call, const oru::MethodReply& reply) { channel.handle(call, reply); });
    auto copied = oru::test::await(appEnd->invoke(QStringLiteral("copyEphemeral"), Value{{"text", "abc"}}));
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->isSuccess() && copied->value.is_null());
    auto other = oru::test::await(appEnd->invoke(QStringLiteral("paste")));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isNotImplemented());
}

// The reply is compared for a success alone, the code and message for each row; rows without an
// error leave those two empty.
struct StorageCase {
    const char* label;
    QString method;
    Value args; // "<file>" stands for an existing file
    oru::MethodResult::Kind kind;
    Value reply;
    QString code;
    QString message;
};

class StorageChannelTest : public ::testing::TestWithParam<StorageCase> {};

TEST_P(StorageChannelTest, AnswersAsTheTableSays)
{
    const StorageCase& c = GetParam();
    oru::test::TempHome home;
    const QString file = home.path() + QStringLiteral("/backup.obx");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The zone is given explicitly, so the expected answer doesn't depend on the machine running
    // the test.
    oru::test::FakeClock clock(QDateTime::currentDateTimeUtc(), QTimeZone("Europe/Zurich"));
    oru::host::StorageChannel storage(clock);
    auto [hostEnd, appEnd] = oru::MethodChannel::createPair(QStringLiteral("x/storage"));
    // The handler refers to storage, which is declared before the pair and so outlives both ends.
    hostEnd->setHandler([&storage](const oru::MethodCall& call, const oru::MethodReply& reply) {
        storage.handle(call, reply);
    });
    // The table is built before the temporary file exists, so its path is put in here, on a copy
    // because the parameter is const. The object check comes first, since some rows pass null or
    // bare text.
    Value args = c.args;
    if (args.is_object() && args.value("path", Value()) == "<file>")
        args["path"] = oru::toStd(file);
    auto result = oru::test::await(appEnd->invoke(c.method, args));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, c.kind) << c.label;
    if (c.kind == oru::MethodResult::Kind::Success) {
        EXPECT_EQ(result->value, c.reply) << c.label;
    }
    EXPECT_EQ(result->code, c.code) << c.label;
    EXPECT_EQ(result->message, c.message) << c.label;
    EXPECT_TRUE(result->details.is_null());
    // The reply alone wouldn't prove that anything was done, so the attribute is read from the
    // file itself. This needs a file system that supports user attributes.
    if (c.kind == oru::MethodResult::Kind::Success && c.method == "excludeFromBackup") {
        char value[16] = {};
        const auto n =
            ::getxattr(QFile::encodeName(file).constData(), "user.xdg.robots.backup", value, sizeof(value));
        // getxattr returns a length and adds no terminator, or -1 on failure. Treating that as
        // length 0 makes the comparison fail cleanly instead of turning -1 into a huge size.
        EXPECT_EQ(std::string(value, n > 0 ? size_t(n) : 0), "false");
    }
}

using K = oru::MethodResult::Kind;

// An empty path, a path that isn't text and arguments that aren't a map are refused alike with
// bad-args. A well-formed path to nothing gets a different code, with the system's own error text
// as its message.
INSTANTIATE_TEST_SUITE_P(
    Table, StorageChannelTest,
    ::testing::Values(
        StorageCase{"time zone", "timeZone", nullptr, K::Success, "Europe/Zurich", {}, {}},
        StorageCase{
            "exclude a file", "excludeFromBackup", Value{{"path", "<file>"}}, K::Success, true, {}, {}},
        StorageCase{"empty path", "excludeFromBackup", Value{{"path", ""}}, K::Error, nullptr, "bad-args",
                    "path is required"},
        StorageCase{"path not text", "excludeFromBackup", Value{{"path", 7}}, K::Error, nullptr, "bad-args",
                    "path is required"},
        StorageCase{"no map", "excludeFromBackup", Value("/tmp"), K::Error, nullptr, "bad-args",
                    "path is required"},
        StorageCase{"nothing there", "excludeFromBackup", Value{{"path", "/nonexistent/oru/x"}}, K::Error,
                    nullptr, "exclude-failed", "No such file or directory"},
        StorageCase{"unknown", "freeSpace", nullptr, K::NotImplemented, nullptr, {}, {}}));

} // namespace
