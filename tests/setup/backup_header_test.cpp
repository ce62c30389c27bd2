/*
 * Tests how the start of a backup file is parsed, how its creation date is put into words, and how
 * the header is read from disk. Helper functions assemble headers byte by byte: magic, four length
 * bytes, JSON text and an optional body. Two tables drive the parsing and wording tests, while
 * separate tests cover cases that need a named zone, another locale or a real path. The file tests
 * build their input with the same helpers, write it to a temporary directory and wait a limited
 * time for the asynchronous read.
 */
#include "app/setup/backup_header.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using oru::ObxHeader;

// Texts without an offset are wall-clock time here: five and a half hours east of UTC.
const QTimeZone kLocal(5 * 3600 + 1800);

// Most significant byte first, whatever the machine's byte order: 42 becomes 00 00 00 2A and 65536
// becomes 00 01 00 00. Each cast to char keeps just the low eight bits of the shifted value.
QByteArray lengthBytes(quint32 length)
{
    QByteArray bytes;
    bytes.append(char(length >> 24))
        .append(char(length >> 16))
        .append(char(length >> 8))
        .append(char(length));
    return bytes;
}

// A file's start: magic, the declared length (the text's own by default), the text, then `body`.
QByteArray obx(const QByteArray& text, std::optional<quint32> declared = std::nullopt,
               const QByteArray& magic = QByteArrayLiteral("ORUBKP1\n"), const QByteArray& body = {})
{
    // With the default eight-byte magic the length sits at offset 8 and the text at offset 12.
    // Passing {} for `declared` means no override, so the text's real size is written; a number
    // there can contradict the text on purpose.
    return magic + lengthBytes(declared.value_or(quint32(text.size()))) + text + body;
}

// A JSON object of exactly `size` bytes: the given members padded with blanks before the closing brace.
QByteArray objectOfSize(const QByteArray& members, qsizetype size)
{
    // `size` must be at least the members' length plus two for the braces, or the padding count
    // goes negative. The 35-byte date member makes 36 bytes with its opening brace, so a size of
    // 65536 takes 65499 blanks and the closing brace.
    QByteArray text = "{" + members;
    text += QByteArray(size - text.size() - 1, ' ');
    return text + "}";
}

// The parse test compares this and kNoDate by address, not by content. Table rows must therefore
// name the constants; a literal "refused" spelled out in a row need not match.
constexpr const char* kRefused = "refused";
constexpr const char* kNoDate = "no date";

struct ParseCase {
    const char* name;
    QByteArray bytes;
    const char* expected; // kRefused, kNoDate or the UTC instant as yyyy-MM-ddTHH:mm:ss
};

// Rows come in groups: magic, length limits, truncation, invalid UTF-8, JSON shape, then the date
// itself. A broken header is refused as a whole, whereas a sound header with a missing or unusable
// date is still accepted, without a date. Literals containing NUL bytes carry an explicit size,
// since they would otherwise end at the first NUL. Hex escapes stand in their own literals where a
// digit follows, because the escape would swallow it.
std::vector<ParseCase> parseCases()
{
    // These are 37 bytes of valid JSON, so a row that wraps them in a bad magic or length is
    // refused for that defect and not for its text.
    const QByteArray dated = R"({"created_at":"2026-03-05T14:07:09Z"})";
    const char* datedUtc = "2026-03-05T14:07:09";
    return {
        {"ExampleOf42Bytes", obx(R"({"created_at":"2026-03-05T14:07Z","v":100})"), "2026-03-05T14:07:00"},
        {"MagicWithBlankForLineFeed", obx(dated, {}, "ORUBKP1 "), kRefused},
        {"MagicInLowerCase", obx(dated, {}, "orubkp1\n"), kRefused},
        {"MagicOfAnotherVersion", obx(dated, {}, "ORUBKP2\n"), kRefused},
        {"LengthZero", obx("", 0, "ORUBKP1\n", dated), kRefused},
        {"LengthOne", obx("{"), kRefused},
        {"Length65536", obx(objectOfSize(R"("created_at":"2026-03-05T14:07:09Z")", 65536)), datedUtc},
        {"Length65537", obx(objectOfSize(R"("created_at":"2026-03-05T14:07:09Z")", 65537)), kRefused},
        {"LengthAllOnes", obx(dated, 0xFFFFFFFFu), kRefused},
        {"ElevenBytes", QByteArray("ORUBKP1\n\0\0\0", 11), kRefused},
        {"TwelveBytesNoText", obx("", 2), kRefused},
        {"TextOneByteShort", obx(dated.chopped(1), quint32(dated.size())), kRefused},
        {"InvalidByteInString",
         obx(R"({"created_at":"2026-03-05T14:07:09Z","n":")"
             "\xFF"
             R"("})"),
         kRefused},
        {"OverlongEncoding",
         obx(R"({"created_at":"2026-03-05T14:07:09Z","n":")"
             "\xC0\xAF"
             R"("})"),
         kRefused},
        {"EncodedSurrogate",
         obx(R"({"created_at":"2026-03-05T14:07:09Z","n":")"
             "\xED\xA0\x80"
             R"("})"),
         kRefused},
        {"ByteOrderMark", obx("\xEF\xBB\xBF" + dated), kRefused},
        {"Array", obx(R"([{"created_at":"2026-03-05T14:07:09Z"}])"), kRefused},
        {"String", obx(R"("2026-03-05T14:07:09Z")"), kRefused},
        {"Number", obx("42"), kRefused},
        {"Null", obx("null"), kRefused},
        {"GarbageAfterObjectInsideText", obx(dated + " x"), kRefused},
        {"TwoObjects", obx(dated + "{}"), kRefused},
        {"NulAfterObjectInsideText", obx(dated + QByteArray(1, '\0')), kRefused},
        {"BlanksAroundObject", obx(" \n\t" + dated + "\r\n "), datedUtc},
        {"MultibyteTextElsewhere", obx(R"({"note":"Grüße 👪","created_at":"2026-03-05T14:07:09Z"})"),
         datedUtc},
        {"OtherKeysIgnored", obx(R"({"version":3,"created_at":"2026-03-05T14:07:09Z","kdf":{"n":1}})"),
         datedUtc},
        {"BodyAfterHeaderIgnored", obx(dated, {}, "ORUBKP1\n", QByteArray("\xFF\x00[{garbage", 11)),
         datedUtc},
        {"WithOffset", obx(R"({"created_at":"2026-03-05T14:07:09+02:00"})"), "2026-03-05T12:07:09"},
        {"WithoutOffsetIsLocal", obx(R"({"created_at":"2026-03-05T14:07:09"})"), "2026-03-05T08:37:09"},
        {"EmptyObject", obx("{}"), kNoDate},
        {"DateMissing", obx(R"({"version":1})"), kNoDate},
        {"DateNotText", obx(R"({"created_at":1772719629})"), kNoDate},
        {"DateNull", obx(R"({"created_at":null})"), kNoDate},
        {"DateNotADate", obx(R"({"created_at":"yesterday"})"), kNoDate},
        {"DateWithALeadingByteOrderMarkIsNotADate",
         obx("{\"created_at\":\"\xEF\xBB\xBF"
             "2026-03-05T14:07:09Z\"}"),
         kNoDate},
        {"DateImpossible", obx(R"({"created_at":"2026-02-30T10:00:00Z"})"), kNoDate},
        {"DateNestedDeeper", obx(R"({"meta":{"created_at":"2026-03-05T14:07:09Z"}})"), kNoDate},
    };
}

class ObxHeaderParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ObxHeaderParse, AcceptsOnlyACompleteHeader)
{
    const ParseCase& c = GetParam();
    // kLocal matters just for dates without an offset: 14:07:09 at +05:30 is expected as 08:37:09
    // UTC, while 14:07:09+02:00 gives 12:07:09 regardless of it.
    const auto header = ObxHeader::parse(c.bytes, kLocal);
    if (c.expected == kRefused) {
        EXPECT_FALSE(header);
        return;
    }
    // Must be an ASSERT, because the lines below dereference the header.
    ASSERT_TRUE(header);
    if (c.expected == kNoDate) {
        EXPECT_FALSE(header->createdAt);
        return;
    }
    ASSERT_TRUE(header->createdAt);
    // Converting to UTC first lets rows with different offsets share one notation. The std::string
    // on the left makes this a comparison of content, unlike the address checks above.
    EXPECT_EQ(header->createdAt->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString(),
              c.expected);
}

// GoogleTest uses the row names as test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ObxHeaderParse, ::testing::ValuesIn(parseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObxHeaderParse, ExampleHasTheLengthBytesOfFortyTwo)
{
    const QByteArray bytes = obx(R"({"created_at":"2026-03-05T14:07Z","v":100})");
    // Skips the eight magic bytes. The explicit size 4 is needed because the expected literal
    // begins with a NUL.
    EXPECT_EQ(bytes.mid(8, 4), QByteArray("\x00\x00\x00\x2A", 4));
}

TEST(ObxHeaderParse, ReadsNothingPastTheLengthItIsGiven)
{
    // The view ends inside the text although the array goes on: the missing byte must not be read.
    const QByteArray full = obx(R"({"created_at":"2026-03-05T14:07:09Z"})");
    EXPECT_FALSE(ObxHeader::parse(QByteArrayView(full.constData(), full.size() - 1), kLocal));
    // The counterpart to the check above: all 49 bytes parse, so the refusal at 48 is due to the
    // missing last byte alone.
    EXPECT_TRUE(ObxHeader::parse(QByteArrayView(full.constData(), full.size()), kLocal));
}

// --- describe ---

struct DescribeCase {
    const char* name;
    // Can be empty in two ways, no value or an invalid QDateTime; both must give the same wording.
    std::optional<QDateTime> at;
    // Seconds east of UTC, negative to the west: 3600 is UTC+1.
    int zoneOffsetSeconds;
    QDateTime now;
    const char* expected;
};

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// Makes 2026 the present year for the rows that use it, which decides whether the expected text
// names a year.
const QDateTime kNow = utc(2026, 3, 14, 9, 30);

class ObxHeaderDescribe : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(ObxHeaderDescribe, WordsTheDateInTheClocksZone)
{
    const DescribeCase& c = GetParam();
    // The clock supplies both the present moment and the zone. With 3600, 14:07 UTC is worded as
    // 3:07 PM.
    oru::test::FakeClock clock(c.now, QTimeZone(c.zoneOffsetSeconds));
    EXPECT_EQ(ObxHeader::describe(c.at, clock).toStdString(), c.expected);
}

// The year is left out when the local year of the date equals the local year of now. At UTC+1,
// 23:30 on December 31, 2025 is already 12:30 AM on January 1, 2026, so no year appears. At UTC-5,
// 00:30 on January 1, 2026 is still December 31, 2025, so the year is shown.
INSTANTIATE_TEST_SUITE_P(
    Table, ObxHeaderDescribe,
    ::testing::Values(
        DescribeCase{"NoDate", std::nullopt, 3600, kNow, "an unknown date"},
        DescribeCase{"InvalidDate", QDateTime(), 3600, kNow, "an unknown date"},
        DescribeCase{"PresentYear", utc(2026, 3, 5, 14, 7), 3600, kNow, "March 5, 3:07 PM"},
        DescribeCase{"OtherYear", utc(2024, 3, 5, 14, 7), 3600, kNow, "March 5, 2024, 3:07 PM"},
        DescribeCase{"FutureYear", utc(2027, 9, 5, 9, 0), 3600, kNow, "September 5, 2027, 10:00 AM"},
        DescribeCase{"JustAfterMidnight", utc(2026, 7, 1, 23, 5), 3600, kNow, "July 2, 12:05 AM"},
        DescribeCase{"JustAfterNoon", utc(2026, 7, 1, 11, 30), 3600, kNow, "July 1, 12:30 PM"},
        DescribeCase{"BeforeNoonNoLeadingZeros", utc(2026, 12, 9, 0, 59), 3600, kNow, "December 9, 1:59 AM"},
        DescribeCase{"LastMinuteOfTheDay", utc(2026, 2, 28, 22, 59), 3600, kNow, "February 28, 11:59 PM"},
        DescribeCase{"LocalDateCrossesIntoNewYear", utc(2025, 12, 31, 23, 30), 3600, kNow,
                     "January 1, 12:30 AM"},
        DescribeCase{"LocalDateFallsInOldYear", utc(2026, 1, 1, 0, 30), -5 * 3600, kNow,
                     "December 31, 2025, 7:30 PM"},
        // "Now" is still New Year's Eve where the user is: the backup is of the present year.
        DescribeCase{"PresentYearIsTheLocalOne", utc(2025, 12, 31, 20, 0), -5 * 3600, utc(2026, 1, 1, 2, 0),
                     "December 31, 3:00 PM"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObxHeaderDescribeZone, FollowsDaylightSavingOfANamedZone)
{
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid()) {
        GTEST_SKIP() << "no time-zone database here";
    }
    // Now is in March, when Berlin is on winter time. The July date must still get +2 hours and
    // the January one +1, so the offset has to be that of the described date, not of now.
    oru::test::FakeClock clock(kNow, berlin);
    EXPECT_EQ(ObxHeader::describe(utc(2026, 7, 1, 12, 0), clock), QStringLiteral("July 1, 2:00 PM"));
    EXPECT_EQ(ObxHeader::describe(utc(2026, 1, 1, 12, 0), clock), QStringLiteral("January 1, 1:00 PM"));
}

TEST(ObxHeaderDescribeZone, StaysEnglishWhateverTheLocale)
{
    // A default-constructed QLocale takes the current default, which is kept here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    oru::test::FakeClock clock(kNow, QTimeZone(3600));
    const QString text = ObxHeader::describe(utc(2026, 3, 5, 14, 7), clock);
    // The default locale is shared by the whole process; left German, it would carry over into
    // later tests.
    QLocale::setDefault(before);
    EXPECT_EQ(text, QStringLiteral("March 5, 3:07 PM"));
}

// --- readFile ---

class ObxHeaderReadFile : public ::testing::Test {
protected:
    // The file is closed when `file` goes out of scope, so the bytes are written out before a test
    // reads the path. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The outer optional is empty if the read did not finish within five seconds; the inner one is
    // empty if it finished without finding a valid header. Tests check the outer one first, so a
    // hang is not mistaken for a refusal.
    std::optional<std::optional<ObxHeader>> read(const QString& path)
    {
        return oru::test::await(ObxHeader::readFile(path, kLocal), std::chrono::seconds(5));
    }

    // Created anew for each test and deleted with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(ObxHeaderReadFile, ReadsTheHeaderOfALargeBackup)
{
    const QString path = write(QStringLiteral("big.obx"), obx(R"({"created_at":"2026-03-05T14:07:09Z"})", {},
                                                              "ORUBKP1\n", QByteArray(3 << 20, '\xA5')));
    const auto result = read(path);
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    // utc() takes no seconds, hence the added nine. An empty createdAt compares unequal to a date,
    // so it fails here without a check of its own.
    EXPECT_EQ((*result)->createdAt, utc(2026, 3, 5, 14, 7).addSecs(9));
}

// The header takes 8 + 4 + 65536 = 65548 bytes, the largest accepted. The NUL bytes after it would
// spoil the JSON if even one were taken as text.
TEST_F(ObxHeaderReadFile, ReadsAHeaderThatFillsTheWholeWindow)
{
    const QString path =
        write(QStringLiteral("max.obx"), obx(objectOfSize(R"("created_at":"2026-03-05T14:07:09Z")", 65536),
                                             {}, "ORUBKP1\n", QByteArray(100, '\0')));
    const auto result = read(path);
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result && (*result)->createdAt);
}

TEST_F(ObxHeaderReadFile, GivesNothingForWhatIsNoBackup)
{
    // Two bytes short: 37 bytes of text are declared but 35 are present.
    const QString cut =
        write(QStringLiteral("cut.obx"), obx(R"({"created_at":"2026-03-05T14:07:09Z"})").chopped(2));
    const QString empty = write(QStringLiteral("empty.obx"), {});
    // Besides the cut and empty files, the paths cover a missing file, a directory, a device that
    // never reaches its end, and an empty path. Each must produce an answer in time, and that
    // answer must be no header.
    for (const QString& path : {cut, empty, m_dir.filePath(QStringLiteral("missing.obx")), m_dir.path(),
                                QStringLiteral("/dev/zero"), QString()}) {
        const auto result = read(path);
        ASSERT_TRUE(result) << path.toStdString();
        EXPECT_FALSE(*result) << path.toStdString();
    }
}

// Opening a pipe for reading normally blocks until a writer appears, and here there is none. The
// read must still finish, with no header.
TEST_F(ObxHeaderReadFile, NeverWaitsOnAPipe)
{
    const QString path = m_dir.filePath(QStringLiteral("pipe.obx"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const auto result = read(path);
    if (!result) {
        // The reader is stuck in open(): give it a writer so its thread can end.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody has the pipe open for reading, so the
        // descriptor may be negative. Without O_NONBLOCK the test itself could hang here.
        if (fd >= 0)
            ::close(fd);
    }
    // Comes after the release above because a failing ASSERT leaves the test at once, which would
    // keep the reader's thread stuck.
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

} // namespace
