/*
 * Chooses the words under the settings rows from server answers, stored settings and the state of
 * the Mac. Each function tests its cases in order and returns at the first that fits, so the order
 * decides which fact wins when several hold. Raw JSON is read leniently: a field that is absent or
 * of another type falls to a plainer line instead of failing. The results hold no state, so the
 * page can compute them again on each redraw and compare.
 */
#include "settings_lines.h"

#include "app/client/iso_date.h"
#include "app/client/oru_status_records.h"
#include "app/core/health.h"

namespace oru {

QString shortDay(const std::optional<QString>& time, const QTimeZone& zone)
{
    if (!time)
        return {};
    const std::optional<QDateTime> when = parseIsoDateTime(*time, zone);
    // An invalid date has month 0, which would index the table below at -1.
    if (!when || !when->isValid())
        return {};
    // Fixed English month names: the system locale must not change the wording.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The day is taken after moving to the zone: 02:00 UTC on March 4, in a zone five hours
    // behind, gives "Mar 3".
    const QDate day = when->toTimeZone(zone).date();
    return QString::fromLatin1(months[day.month() - 1]) + QLatin1Char(' ') + QString::number(day.day());
}

QString awayLine(bool away, bool offline)
{
    // Offline mode overrides away access in the wording: the setting is still on, but it has no
    // effect for now.
    if (away && offline)
        return QStringLiteral("Paused while offline mode is on. Phones reach Oru only on your home Wi-Fi.");
    if (away)
        return QStringLiteral("On. Your phones reach Oru through the secure relay when away.");
    return QStringLiteral(
        "Off. Your phones reach Oru only on your home Wi-Fi. Connected families can still reach you.");
}

QString offlineLine(bool offline)
{
    if (offline)
        return QStringLiteral(
            "On. Oru isn't using the internet. Web search, weather, connected families, phone "
            "notifications and update checks are paused, and family members away from home "
            "can't reach Oru.");
    return QStringLiteral(
        "Off. Turn on to keep Oru completely off the internet. Everything at home keeps working.");
}

std::optional<QString> countingLine(const std::optional<OruPrivacyStatus>& privacy)
{
    if (!privacy)
        return std::nullopt;
    if (privacy->needsAcceptance)
        return QStringLiteral(
            "Not counted until the household's admin agrees to the Privacy Policy and Terms of "
            "Service.");
    return privacy->usageCounting ? QStringLiteral("Counted in our totals.") : QStringLiteral("Not counted.");
}

std::optional<QString> agreedValue(const std::optional<OruPrivacyStatus>& privacy, const QTimeZone& zone)
{
    if (!privacy)
        return std::nullopt;
    // A needed acceptance outranks an earlier one, so someone who agreed before and must agree
    // again sees "Not agreed yet" and no old date.
    if (privacy->needsAcceptance || !privacy->acceptedAt)
        return QStringLiteral("Not agreed yet");
    return QStringLiteral("Agreed ") + shortDay(privacy->acceptedAt, zone);
}

QString updatesValue(const Value& updateStatus)
{
    if (!isTrue(member(updateStatus, "available")))
        return QStringLiteral("Up to date");
    // An update without a readable version is still announced, just without its number.
    const std::optional<QString> latest = textIfString(member(updateStatus, "latest_version"));
    return latest ? *latest + QStringLiteral(" ready") : QStringLiteral("Update ready");
}

QString backupLine(const Value& backupStatus, const Clock& clock)
{
    const Value& result = member(backupStatus, "last_result");
    // A failed last run is told before any older good backup. It takes a real boolean false: a
    // result without "ok", or with another type there, falls through to the lines below.
    if (result.is_object() && member(result, "ok").is_boolean() && !member(result, "ok").get<bool>()) {
        const Value& reason = member(result, "reason");
        const QString why = reason.is_null() ? QString() : textOf(reason);
        // Trimming removes the space left at the end when no reason was given.
        return (QStringLiteral("The last backup didn\u2019t finish. ") + why).trimmed();
    }
    const Value& last = member(backupStatus, "last");
    if (last.is_object()) {
        // A missing or fractional count reads as "0 kept." and doesn't hide the time of the last
        // backup.
        const qint64 count = wholeNumber(member(backupStatus, "count")).value_or(0);
        return QStringLiteral("Last backup ") + agoShort(textIfString(member(last, "created_at")), clock) +
               QStringLiteral(" \u00b7 ") + QString::number(count) + QStringLiteral(" kept.");
    }
    return QStringLiteral("No backups yet.");
}

PowerState powerState(const Value& adminStatus)
{
    const Value& power = member(adminStatus, "power");
    PowerState state;
    state.supported = isTrue(member(power, "supported"));
    const std::optional<qint64> minutes = wholeNumber(member(power, "sleep_minutes"));
    // Zero sleep minutes means the Mac doesn't sleep. Supported with 0 is awake; supported with
    // 10, or with no number at all, is not; unsupported with 0 is not either.
    state.awake = state.supported && minutes && *minutes == 0;
    return state;
}

QString keepAwakeLine(const PowerState& power)
{
    if (!power.supported)
        return QStringLiteral("Not available on this Mac.");
    if (power.awake)
        return QStringLiteral(
            "On while plugged in. To let it sleep again, use System Settings \u203a Energy.");
    return QStringLiteral("Off. While it sleeps, no one can reach Oru.");
}

QString loginItemLine(const QString& status, const std::optional<bool>& startAtLogin)
{
    if (status == QLatin1String("enabled"))
        return QStringLiteral("On. Oru starts in the menu bar when this Mac starts. With FileVault on and no "
                              "automatic login, that\u2019s once someone logs in.");
    if (status == QLatin1String("requiresApproval"))
        return QStringLiteral(
            "Needs your OK in System Settings \u203a General \u203a Login Items before Oru can "
            "start with this Mac.");
    // Here the setting asks for a start at login, but macOS reports neither enabled nor waiting
    // for approval. The line explains that mismatch; a setting that was never stored counts as off
    // and gets the plain line at the end.
    if (startAtLogin.value_or(false)) {
        if (status == QLatin1String("notFound"))
            return QStringLiteral(
                "Off: macOS didn\u2019t add Oru to its Login Items. Keep Oru Server in your "
                "Applications folder, then turn this on.");
        return QStringLiteral(
            "Off: macOS didn\u2019t add Oru to its Login Items. Turn this on to try again.");
    }
    return QStringLiteral("Off. Oru starts only when someone opens it.");
}

QString footerText(const QString& version)
{
    return version.isEmpty() ? QStringLiteral("Oru Server") : QStringLiteral("Oru Server ") + version;
}

} // namespace oru
