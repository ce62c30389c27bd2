/*
 * Checks three pure functions behind the pairing screen: the wording and bar fraction for a code's
 * remaining time, the code as shown to the user, and the text that goes into the QR image. The
 * cases mostly sit in tables of input and expected output, with a trace naming the row that
 * failed. No clock runs here, because the current time is passed in as an argument.
 */
#include "app/pairing/pairing_display.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using oru::codeTimeLeft;
using oru::OruPairing;

// A fixed instant in UTC, so the results depend neither on the machine's clock nor on its time
// zone.
const QDateTime kCodeNow(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);

TEST(CodeTimeLeft, WordsTheMinutesLeftAndTheShareOfTheHour)
{
    struct Case {
        const char* name;
        std::optional<qint64> msAhead;
        double fraction;
        const char* text;
    };
    // Minutes are rounded up: 61 s gives 2 minutes and a fraction of 2/60. Half a second already
    // counts as expired, with no minute rounded up from it. The fraction stops at 1.0 while the
    // text goes on counting, as the 90 minute row shows.
    const Case cases[] = {
        {"no expiry", std::nullopt, 1.0, "Works for an hour, for one device"},
        {"30 s ahead", 30'000, 1.0 / 60, "Works for a minute more, for one device"},
        {"60 s ahead", 60'000, 1.0 / 60, "Works for a minute more, for one device"},
        {"61 s ahead", 61'000, 2.0 / 60, "Works for 2 more minutes, for one device"},
        {"0.5 s ahead", 500, 0.0, "This code has expired."},
        {"just now", 0, 0.0, "This code has expired."},
        {"30 s ago", -30'000, 0.0, "This code has expired."},
        {"90 s ago", -90'000, 0.0, "This code has expired."},
        {"30 min ahead", 30 * 60'000, 0.5, "Works for 30 more minutes, for one device"},
        {"90 min ahead", 90 * 60'000, 1.0, "Works for 90 more minutes, for one device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The explicit optional is needed because a QDateTime and std::nullopt have no common type
        // for the conditional operator.
        const std::optional<QDateTime> expiry =
            c.msAhead ? std::optional<QDateTime>(kCodeNow.addMSecs(*c.msAhead)) : std::nullopt;
        const oru::CodeCountdown countdown = codeTimeLeft(expiry, kCodeNow);
        EXPECT_DOUBLE_EQ(countdown.fraction, c.fraction);
        EXPECT_EQ(countdown.text, QString::fromUtf8(c.text));
    }
}

TEST(CodeTimeLeft, AnExpiryInAnotherZoneCountsTheSameInstant)
{
    // 09:40 UTC becomes 04:40 at five hours behind. Comparing wall times instead of instants would
    // make this code look expired.
    const QDateTime expiry = kCodeNow.addSecs(10 * 60).toTimeZone(QTimeZone(-5 * 3600));
    EXPECT_EQ(codeTimeLeft(expiry, kCodeNow).text, "Works for 10 more minutes, for one device");
}

TEST(ShownPairingCode, SplitsOnlyASixCharacterPairingCode)
{
    struct Case {
        const char* pairingCode;
        std::optional<const char*> typedCode;
        const char* shown;
    };
    const Case cases[] = {
        {"ABCDEF", std::nullopt, "ABC DEF"},
        {"123456", std::nullopt, "123 456"},
        {"ABCDE", std::nullopt, "ABCDE"},
        {"ABCDEFGH", std::nullopt, "ABCDEFGH"},
        {"", std::nullopt, ""},
        {"ABCDEF", "K7P2QX", "K7P2QX"}, // a typed code is never split, even at six characters
        {"ABCDEF", "K7P2-QX9M", "K7P2-QX9M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairingCode);
        OruPairing pairing;
        pairing.pairingCode = QString::fromLatin1(c.pairingCode);
        if (c.typedCode)
            pairing.pairCode = QString::fromLatin1(*c.typedCode);
        EXPECT_EQ(oru::shownPairingCode(pairing), QString::fromLatin1(c.shown));
    }
}

TEST(ShownPairingCode, CountsAndSplitsWholeCharactersNeverHalfAnEmoji)
{
    struct Case {
        const char* name;
        const char* pairingCode; // UTF-8
        const char* shown;
    };
    const Case cases[] = {
        {"an emoji of two UTF-16 units in the first half", "A\U0001F511CDEF", "A\U0001F511C DEF"},
        {"an emoji right at the split", "AB\U0001F511DEF", "AB\U0001F511 DEF"},
        {"six emoji", "\U0001F511\U0001F512\U0001F513\U0001F510\U0001F50F\U0001F50E",
         "\U0001F511\U0001F512\U0001F513 \U0001F510\U0001F50F\U0001F50E"},
        {"a flag is one character", "AB\U0001F1EB\U0001F1F7DEF", "AB\U0001F1EB\U0001F1F7 DEF"},
        {"a letter with a combining accent is one", "ABe\u0301DEF", "ABe\u0301 DEF"},
        {"five characters in six UTF-16 units stay whole", "AB\U0001F511DE", "AB\U0001F511DE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OruPairing pairing;
        pairing.pairingCode = QString::fromUtf8(c.pairingCode);
        EXPECT_EQ(oru::shownPairingCode(pairing), QString::fromUtf8(c.shown));
    }
}

TEST(PairingQrContent, TheLinkFirstThenThePayloadElseNone)
{
    OruPairing pairing;
    EXPECT_EQ(oru::pairingQrContent(pairing), std::nullopt);
    // The same object gains one field at a time, so the last check has both payload and link set
    // and proves that the link wins.
    pairing.qrPayload = QStringLiteral("{\"v\":1}");
    EXPECT_EQ(oru::pairingQrContent(pairing), QStringLiteral("{\"v\":1}"));
    pairing.pairLink = QStringLiteral("https://join.oru.example/p/abc");
    EXPECT_EQ(oru::pairingQrContent(pairing), QStringLiteral("https://join.oru.example/p/abc"));
}

} // namespace
