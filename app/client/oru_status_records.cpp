/*
 * Reads the server's status answers: remote access, privacy choices and security readiness. Flat
 * fields go straight through a RecordReader, while nested objects get a reader of their own, whose
 * longer record name shows up in errors. The security reader also builds device labels, converts
 * times and collects counters in a two-level map that count() later queries.
 */
#include "oru_status_records.h"

#include "app/client/iso_date.h"
#include "app/client/name_words.h"
#include "app/client/record_reader.h"

#include <cmath>

namespace oru {

OruRemoteStatus OruRemoteStatus::fromJson(const Value& json)
{
    const RecordReader r(json, "remote");
    OruRemoteStatus s;
    // Set even if every key is absent, so it tells a parsed answer from a default-made value and
    // says nothing about the fields.
    s.loaded = true;
    s.remoteAccess = r.trueOnly("remote_access");
    s.relayConfigured = r.trueOnly("relay_configured");
    s.relayState = r.text("relay_state", QStringLiteral("off"));
    s.remoteReady = r.trueOnly("remote_ready");
    s.remoteUrl = r.optionalText("remote_url");
    s.certFingerprint = r.optionalText("cert_fingerprint");
    s.deviceCount = r.integer("device_count");
    s.lanUrl = r.optionalText("lan_url");
    s.offlineMode = r.trueOnly("offline_mode");
    // Anything but an object here reads as an empty one (the reader's rule for non-objects).
    const RecordReader direct(r.raw("direct_connections"), "remote.direct_connections");
    s.directRollout = direct.trueOnly("rollout");
    s.directEnabled = direct.trueOnly("enabled");
    s.directAvailable = direct.trueOnly("available");
    s.directActiveSessions = direct.integer("active_sessions");
    s.directStun = direct.optionalText("stun");
    return s;
}

OruPrivacyStatus OruPrivacyStatus::fromJson(const Value& json)
{
    const RecordReader r(json, "privacy");
    OruPrivacyStatus p;
    p.acceptedVersion = r.optionalInteger("accepted_version");
    p.acceptedAt = r.optionalText("accepted_at");
    p.needsAcceptance = r.trueOnly("needs_acceptance");
    // Both settings count as on unless the server explicitly says false, in line with the struct's
    // defaults.
    p.usageCounting = r.trueUnlessFalse("usage_counting");
    p.updateCheck = r.trueUnlessFalse("update_check");
    return p;
}

QString OruDeviceNeedingUpdate::labelFor(const QString& deviceName, const QString& person)
{
    const QString name = deviceName.trimmed();
    const QString first = firstNameWord(person);
    if (name.isEmpty())
        return first.isEmpty() ? QStringLiteral("A device") : first + QStringLiteral("’s device");
    // The owner is added only if the name does not already contain it, ignoring case: "iPhone"
    // with "Vov" becomes "Vov’s iPhone", while "vov phone" stays as it is. The test finds the word
    // anywhere, so "Al" also matches inside "Tall iPad".
    if (!first.isEmpty() && !name.toLower().contains(first.toLower()))
        return first + QStringLiteral("’s ") + name;
    return name;
}

OruDeviceNeedingUpdate OruDeviceNeedingUpdate::fromJson(const Value& json)
{
    const RecordReader r(json, "need_update");
    OruDeviceNeedingUpdate d;
    d.label = labelFor(r.text("device_name"), r.text("person"));
    d.lastSeenAt = r.optionalText("last_seen_at");
    return d;
}

qint64 OruSecurityReadiness::count(const QString& group, const std::optional<QString>& key) const
{
    const auto found = counts.constFind(group);
    if (found == counts.constEnd())
        return 0;
    // An unknown key gives 0, just like an unknown group, so callers cannot tell a missing count
    // from a zero one.
    if (key)
        return found->value(*key, 0);
    qint64 sum = 0;
    for (qint64 n : *found)
        sum += n;
    return sum;
}

OruSecurityReadiness OruSecurityReadiness::fromJson(const Value& json, const QTimeZone& localZone)
{
    const RecordReader r(json, "security");
    OruSecurityReadiness s;

    if (const Value* counts = r.objectOrNull("counts")) {
        for (const auto& [groupName, group] : counts->items()) {
            // A group that is not an object is skipped, but a wrong type for a count inside a
            // group throws. A null count is stored as 0.
            if (!group.is_object())
                continue;
            const QString name = toQString(groupName);
            const RecordReader g(group, "security.counts");
            QMap<QString, qint64> values;
            // Each value read where it stands: a search by key in a map of many would cost its square.
            for (const auto& entry : group.items())
                values.insert(toQString(entry.key()), g.integerAt(entry.key(), entry.value()).value_or(0));
            s.counts.insert(name, values);
        }
    }

    if (const auto seconds = r.optionalReal("since")) {
        // The range of dates the server's own clocks can write: 100,000,000 days either side of 1970.
        const double ms = std::round(*seconds * 1000.0);
        // Checked before the cast, because converting a double that qint64 cannot hold is
        // undefined. Seconds become milliseconds first: 1.5 is stored as 1500.
        if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15)
            r.fail("since", "a time in range");
        s.since = QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
    }

    if (const Value* devices = r.objectOrNull("devices")) {
        const RecordReader d(*devices, "security.devices");
        s.needUpdate = d.list<OruDeviceNeedingUpdate>("need_update", &OruDeviceNeedingUpdate::fromJson);
        // Null reads as false here, yet any other non-boolean throws, unlike the lenient flags
        // above.
        s.enforcing = d.boolOrNull("enforcing").value_or(false);
        if (const auto grace = d.optionalText("grace_until")) {
            // Text that is not a readable date leaves graceUntil unset instead of failing the
            // whole record.
            if (const auto at = parseIsoDateTime(*grace, localZone))
                s.graceUntil = at->toTimeZone(localZone);
        }
    }

    if (const Value* safety = r.objectOrNull("safety_check")) {
        const RecordReader c(*safety, "security.safety_check");
        // True only for an explicit false. Null gives an empty optional, which is not equal to
        // false, so an unknown state is not reported as off.
        s.safetyCheckOff = c.boolOrNull("on") == std::optional<bool>(false);
    }
    return s;
}

} // namespace oru
