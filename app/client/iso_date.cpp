/*
 * Converts between ISO 8601 text and UTC times. parseIsoDateTime() passes one Scanner through
 * readDate(), readTime() and readZone() in that order, each going on where the one before stopped,
 * and the first failure rejects the whole text. formatIsoUtc() writes the form with "Z", which the
 * parser reads back to the millisecond.
 */
#include "iso_date.h"

namespace oru {

namespace {

// Moves forward only and keeps a reference, so the text must outlive it.
class Scanner {
public:
    explicit Scanner(const QString& text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end this is the null character, which is neither a digit nor a separator, so callers
    // can test the next character without checking for the end first.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // Exactly `count` ASCII digits.
    std::optional<int> digits(int count)
    {
        // A failure part way leaves the digits already read consumed. Callers therefore give up
        // rather than try another form.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = peek();
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
            ++m_pos;
        }
        return value;
    }
    bool nextIsDigit() const
    {
        const QChar c = peek();
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }

private:
    const QString& m_text;
    qsizetype m_pos = 0;
};

// yyyy-MM-dd, a day that exists.
std::optional<QDate> readDate(Scanner& s)
{
    const auto year = s.digits(4);
    if (!year || !s.take(QLatin1Char('-')))
        return std::nullopt;
    const auto month = s.digits(2);
    if (!month || !s.take(QLatin1Char('-')))
        return std::nullopt;
    const auto day = s.digits(2);
    if (!day)
        return std::nullopt;
    // The digits alone would let "2023-02-29" through; QDate knows the calendar.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// The time of day after the date ("T", "t" or a space, then hh:mm[:ss[.fff]]); midnight when the text ends at
// the date.
std::optional<QTime> readTime(Scanner& s)
{
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (s.atEnd())
        return QTime(hour, minute, second, msec);
    // A zone can't directly follow the date: "2024-05-01Z" is refused here.
    if (!s.take(QLatin1Char('T')) && !s.take(QLatin1Char('t')) && !s.take(QLatin1Char(' ')))
        return std::nullopt;
    const auto h = s.digits(2);
    if (!h || !s.take(QLatin1Char(':')))
        return std::nullopt;
    const auto m = s.digits(2);
    if (!m)
        return std::nullopt;
    hour = *h;
    minute = *m;
    if (s.take(QLatin1Char(':'))) {
        const auto sec = s.digits(2);
        if (!sec)
            return std::nullopt;
        second = *sec;
        if (s.take(QLatin1Char('.')) || s.take(QLatin1Char(','))) {
            if (!s.nextIsDigit())
                return std::nullopt;
            // Milliseconds from the first three digits; finer digits are read and dropped.
            int place = 100;
            // ".0456" adds 0, 40 and 5, giving 45 ms. By the fourth digit `place` has dropped to
            // 0, so further digits add nothing and can't overflow.
            while (s.nextIsDigit()) {
                const int d = *s.digits(1);
                msec += d * place;
                place /= 10;
            }
        }
    }
    // Lets second 60 through for the step below, in any minute; hour 24 is refused.
    if (hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // A leap second reads as the last moment of its minute.
    if (second == 60) {
        second = 59;
        msec = 999;
    }
    return QTime(hour, minute, second, msec);
}

// The zone at the end: "Z", or +hh, +hhmm or +hh:mm (or "-"). `offsetSeconds` stays empty without one; false
// when the zone is malformed or more text follows.
bool readZone(Scanner& s, std::optional<int>& offsetSeconds)
{
    if (s.atEnd())
        return true;
    if (s.take(QLatin1Char('Z')) || s.take(QLatin1Char('z'))) {
        offsetSeconds = 0;
    } else {
        const QChar sign = s.peek();
        if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
            return false;
        s.take(sign);
        const auto oh = s.digits(2);
        if (!oh)
            return false;
        int om = 0;
        // After "+02" the minutes may be missing. A colon or another digit means that two minute
        // digits must follow.
        if (s.take(QLatin1Char(':')) || s.nextIsDigit()) {
            const auto m = s.digits(2);
            if (!m)
                return false;
            om = *m;
        }
        if (*oh > 23 || om > 59)
            return false;
        // "+02:30" gives 9000 seconds and "-02:30" gives -9000; the sign covers hours and minutes
        // together.
        offsetSeconds = (sign == QLatin1Char('-') ? -1 : 1) * (*oh * 3600 + om * 60);
    }
    return s.atEnd();
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(const QString& raw, const QTimeZone& localZone)
{
    const QString text = raw.trimmed();
    Scanner s(text);
    const auto date = readDate(s);
    if (!date)
        return std::nullopt;
    const auto time = readTime(s);
    if (!time)
        return std::nullopt;
    std::optional<int> offsetSeconds;
    if (!readZone(s, offsetSeconds))
        return std::nullopt;

    // A zone in the text wins over `localZone`: "2024-05-01T12:00+02:00" becomes 10:00 UTC
    // wherever it is read.
    QDateTime result = offsetSeconds ? QDateTime(*date, *time, Qt::OffsetFromUTC, *offsetSeconds)
                                     : QDateTime(*date, *time, localZone);
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

QString formatIsoUtc(const QDateTime& time, int extraMicroseconds)
{
    QString text = time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits so it extends the milliseconds: .123 with 45 extra gives ".123045Z".
    // Zero or less leaves three decimals.
    if (extraMicroseconds > 0)
        text += QStringLiteral("%1").arg(extraMicroseconds % 1000, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

} // namespace oru
