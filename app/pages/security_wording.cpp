/*
 * Builds the sentences and count rows for the security page from a readiness record, the feature
 * flags and a clock. No function keeps state: the same input gives the same words, and the current
 * time comes only from the clock passed in. The row builder joins the others, taking its wording
 * for unknown devices from the grace-date line and its last row from the home-code check. Missing
 * data never fails here; it gives an empty string, no value or a shorter sentence.
 */
#include "security_wording.h"

#include "app/client/iso_date.h"
#include "app/core/health.h"
#include "engine/clock.h"

#include <QLocale>

namespace oru {

QString monthAndDay(const QDate& date)
{
    // The C locale's month names are the English ones, whatever the desktop's language.
    return QLocale::c().toString(date, QStringLiteral("MMMM d"));
}

QString strangersLine(const std::optional<OruSecurityReadiness>& readiness)
{
    if (!readiness)
        return QString();
    // Enforcing is asked first, so a readiness that is enforcing and still carries a grace date
    // says devices are turned away now and leaves the date out.
    if (readiness->enforcing)
        return QStringLiteral("Devices Oru doesn’t know are turned away.");
    if (!readiness->graceUntil)
        return QStringLiteral("Turning away devices Oru doesn’t know is off for your family.");
    // A date already past still reads this way: the server says when it starts, not us.
    return QStringLiteral("Oru starts turning away devices it doesn’t know on ") +
           monthAndDay(readiness->graceUntil->date()) +
           QStringLiteral(", or sooner once every device has the update.");
}

std::optional<QString> untilUpdatedLine(bool enforcing, const std::optional<QDateTime>& graceUntil,
                                        const Clock& clock)
{
    // The grace date comes before enforcing here, the reverse of strangersLine(): with enforcing
    // on and a date of tomorrow, the line still names the date. The comparison is strict, so at
    // the very moment of the date it no longer applies.
    if (graceUntil && *graceUntil > clock.now()) {
        return QStringLiteral("Until it updates, it works away from home only until ") +
               monthAndDay(graceUntil->date()) + QStringLiteral(". At home it always works.");
    }
    if (enforcing)
        return QStringLiteral("Until it updates, it works only at home.");
    // Also reached when the grace date has passed but the server isn't enforcing yet.
    return std::nullopt;
}

QString usedLine(const std::optional<QString>& lastSeenAt, const Clock& clock)
{
    if (!lastSeenAt)
        return QString();
    // One zone serves the parsing and the conversion, so both ends of the day count lie in the
    // same calendar.
    const QTimeZone zone = clock.timeZone();
    const auto at = parseIsoDateTime(*lastSeenAt, zone);
    if (!at)
        return QString();
    // Calendar days, not 24-hour spans: across a clock change a day is 23 or 25 hours long.
    const qint64 days = at->toTimeZone(zone).date().daysTo(clock.localNow().date());
    // Below one, not equal to zero: a last-seen time dated tomorrow gives -1 and still reads as
    // today. Seen at 23:50 and asked at 00:10, the count is 1, so it reads as yesterday after
    // twenty minutes.
    if (days < 1)
        return QStringLiteral("used today");
    if (days == 1)
        return QStringLiteral("used yesterday");
    return QStringLiteral("used ") + QString::number(days) + QStringLiteral(" days ago");
}

QString needUpdateTitle(qsizetype devices)
{
    if (devices == 0)
        return QStringLiteral("Every device has the update");
    if (devices == 1)
        return QStringLiteral("1 device still needs the update");
    return QString::number(devices) + QStringLiteral(" devices still need the update");
}

QString sinceCaption(const OruSecurityReadiness& readiness, const Clock& clock)
{
    const QString caption = QStringLiteral("Since Oru Server started");
    if (!readiness.since)
        return caption;
    return caption + QStringLiteral(" · ") + clockOrDay(formatIsoUtc(*readiness.since), clock);
}

bool homeCodeOn(const std::optional<Value>& flags)
{
    if (!flags || !flags->is_object())
        return false;
    // The type is tested before the value is taken, so a missing flag, the number 1 or the text
    // "true" all count as off.
    const auto found = flags->find("home_code");
    return found != flags->end() && found->is_boolean() && found->get<bool>();
}

std::vector<SecurityCountRow> securityCountRows(const OruSecurityReadiness& readiness,
                                                const std::optional<Value>& flags)
{
    std::vector<SecurityCountRow> rows;
    rows.push_back({QStringLiteral("Links Oru didn’t get from its results"),
                    QStringLiteral("Made plain text before anyone saw them. A web page may have asked Oru to "
                                   "add your family’s details to a link."),
                    readiness.count(QStringLiteral("links"))});
    rows.push_back({QStringLiteral("Web searches with a family name or birthday"),
                    QStringLiteral("Counted only. Oru is told to keep private details out of searches; this "
                                   "counts the ones that had one anyway."),
                    readiness.count(QStringLiteral("web_search"), QStringLiteral("family_detail"))});

    const QString gate = QStringLiteral("device_gate");
    // Both reasons land in one row: 3 unknown devices and 2 bad passes show as 5.
    const qint64 strangers = readiness.count(gate, QStringLiteral("unknown_device")) +
                             readiness.count(gate, QStringLiteral("bad_pass"));
    QString strangersSubtitle;
    if (readiness.enforcing) {
        strangersSubtitle =
            strangers == 0 ? QStringLiteral("Turned away. None so far.") : QStringLiteral("Turned away.");
    } else {
        // Never empty here, since a readiness is passed in, so the words added below always follow
        // a full sentence.
        strangersSubtitle = strangersLine(readiness);
        if (strangers == 0)
            strangersSubtitle += QStringLiteral(" None so far.");
    }
    rows.push_back(
        {QStringLiteral("Connections from devices Oru doesn’t know"), strangersSubtitle, strangers});

    const QString pairing = QStringLiteral("pairing");
    // The flag picks the counter as well as the words: refused devices when the rule is on,
    // admitted ones when it is off. Either way the list has four rows.
    if (homeCodeOn(flags)) {
        rows.push_back({QStringLiteral("New devices at home asked for a code"),
                        QStringLiteral("A phone or Mac Oru has never seen needs a code first, from a family "
                                       "phone or this Mac. Devices already set up never see it."),
                        readiness.count(pairing, QStringLiteral("new_device_at_home_refused"))});
    } else {
        rows.push_back(
            {QStringLiteral("New devices that signed in at home without a code"),
             QStringLiteral("The rule that asks a new device for a code is off for your family, so "
                            "they get in with a password alone."),
             readiness.count(pairing, QStringLiteral("new_device_at_home"))});
    }
    return rows;
}

} // namespace oru
