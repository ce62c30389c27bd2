#include "app/setup/pairing_display.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using oru::codeTimeLeft;
using oru::OruPairing;

const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);

TEST(CodeTimeLeft, WordsTheMinutesLeftAndTheShareOfTheHour)
{
    struct Case {
        const char* name;
        std::optional<qint64> msAhead;
        double fraction;
        const char* text;
    };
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
        const std::optional<QDateTime> expiry =
            c.msAhead ? std::optional<QDateTime>(kNow.addMSecs(*c.msAhead)) : std::nullopt;
        const oru::CodeCountdown countdown = codeTimeLeft(expiry, kNow);
        EXPECT_DOUBLE_EQ(countdown.fraction, c.fraction);
        EXPECT_EQ(countdown.text, QString::fromUtf8(c.text));
    }
}

TEST(CodeTimeLeft, AnExpiryInAnotherZoneCountsTheSameInstant)
{
    const QDateTime expiry = kNow.addSecs(10 * 60).toTimeZone(QTimeZone(-5 * 3600));
    EXPECT_EQ(codeTimeLeft(expiry, kNow).text, "Works for 10 more minutes, for one device");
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

TEST(PairingQrContent, TheLinkFirstThenThePayloadElseNone)
{
    OruPairing pairing;
    EXPECT_EQ(oru::pairingQrContent(pairing), std::nullopt);
    pairing.qrPayload = QStringLiteral("{\"v\":1}");
    EXPECT_EQ(oru::pairingQrContent(pairing), QStringLiteral("{\"v\":1}"));
    pairing.pairLink = QStringLiteral("https://join.oru.example/p/abc");
    EXPECT_EQ(oru::pairingQrContent(pairing), QStringLiteral("https://join.oru.example/p/abc"));
}

} // namespace
