/*
 * Checks the reading and writing of ISO date-times. A table pairs each text with the UTC instant
 * it must give, or with nullptr when it must be refused; the parameterised test reads the text
 * against a fixed local zone and compares the result after converting it to UTC. A separate test
 * covers formatting, where the microseconds travel as their own argument because QDateTime stops
 * at milliseconds.
 */
#include "app/client/iso_date.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    const char* utc; // expected instant as yyyy-MM-ddTHH:mm:ss.zzz, or nullptr for "does not parse"
};

class IsoDate : public ::testing::TestWithParam<Case> {};

// Local zone for texts without an offset: five and a half hours east of UTC, no daylight saving.
const QTimeZone kLocal(5 * 3600 + 1800);

TEST_P(IsoDate, ReadsTheInstantOrRefuses)
{
    const Case c = GetParam();
    const auto parsed = oru::parseIsoDateTime(QString::fromUtf8(c.text), kLocal);
    if (!c.utc) {
        // The message dereferences `parsed`, which is fine because gtest builds it only when the
        // expectation fails, that is when there is a value.
        EXPECT_FALSE(parsed) << c.text << " -> " << parsed->toString(Qt::ISODateWithMs).toStdString();
        return;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString(), c.utc)
        << c.text;
}

// An offset is subtracted to reach UTC: 14:07:09-0530 becomes 19:37:09, and 14:07 in the local
// zone becomes 08:37. Second 60 is held at 59.999 so that it stays in the same day.
INSTANTIATE_TEST_SUITE_P(
    Table, IsoDate,
    ::testing::Values(Case{"2026-03-05T14:07:09Z", "2026-03-05T14:07:09.000"},
                      Case{"2026-03-05T14:07:09.123456Z", "2026-03-05T14:07:09.123"},
                      Case{"2026-03-05T14:07:09.5z", "2026-03-05T14:07:09.500"},
                      Case{"2026-03-05T14:07:09+01:00", "2026-03-05T13:07:09.000"},
                      Case{"2026-03-05T14:07:09-0530", "2026-03-05T19:37:09.000"},
                      Case{"2026-03-05T01:00+02", "2026-03-04T23:00:00.000"},
                      Case{"2026-03-05 14:07:09Z", "2026-03-05T14:07:09.000"},
                      Case{"2026-03-05T14:07", "2026-03-05T08:37:00.000"}, // local wall clock
                      Case{"2026-03-05", "2026-03-04T18:30:00.000"},       // local midnight
                      Case{"  2026-03-05T00:00:00Z ", "2026-03-05T00:00:00.000"},
                      Case{"2026-12-31T23:59:60Z", "2026-12-31T23:59:59.999"}, Case{"", nullptr},
                      Case{"yesterday", nullptr}, Case{"2026-02-30", nullptr}, Case{"2026-3-5", nullptr},
                      Case{"2026-03-05T25:00Z", nullptr}, Case{"2026-03-05T14:07:09Zjunk", nullptr},
                      Case{"2026-03-05T14:07:09.Z", nullptr}, Case{"2026-03-05T14:07:09+2400", nullptr},
                      Case{"2026-03-05T14", nullptr}, Case{"٢٠٢٦-03-05", nullptr}));

TEST(IsoDateFormat, MillisecondsAlwaysMicrosecondsOnlyWhenSet)
{
    const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5, 60), Qt::UTC);
    EXPECT_EQ(oru::formatIsoUtc(t), "2026-01-02T03:04:05.060Z");
    // The 7 lands behind the 60 ms as three padded digits: .060 and 007 give .060007.
    EXPECT_EQ(oru::formatIsoUtc(t, 7), "2026-01-02T03:04:05.060007Z");
}

} // namespace
