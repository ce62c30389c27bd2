/*
 * Turns the server's JSON for devices, members, the family profile and a new pairing into plain
 * structs, and words how recently a device was seen. Each fromJson wraps its value in a
 * RecordReader, which checks types and names the record in any error. The family reader hands each
 * entry of its member list to OruMember::fromJson, so one bad member field makes the whole profile
 * throw.
 */
#include "oru_family_records.h"

#include "app/client/iso_date.h"
#include "app/client/name_words.h"
#include "app/client/record_reader.h"
#include "engine/clock.h"

namespace oru {

OruDevice OruDevice::fromJson(const Value& json)
{
    const RecordReader r(json, "device");
    OruDevice d;
    d.id = r.text("id");
    // A blank name leaves the struct's default "Device" in place, which keeps deviceName from ever
    // being empty here.
    const QString name = r.text("device_name").trimmed();
    if (!name.isEmpty())
        d.deviceName = name;
    d.status = r.text("status", QStringLiteral("pending"));
    d.userId = r.optionalText("user_id");
    d.userName = r.optionalText("user_name");
    d.lastSeenAt = r.optionalText("last_seen_at");
    return d;
}

QString OruMember::firstName() const
{
    return firstNameWord(name);
}

OruMember OruMember::fromJson(const Value& json)
{
    const RecordReader r(json, "member");
    OruMember m;
    m.id = r.text("id");
    m.name = r.text("name");
    m.color = r.optionalText("color");
    m.photoPath = r.optionalText("photo_path");
    return m;
}

OruFamilyContext OruFamilyContext::fromJson(const Value& json)
{
    const RecordReader r(json, "family");
    OruFamilyContext f;
    f.name = r.optionalText("name");
    f.city = r.optionalText("city");
    f.photoPath = r.optionalText("photo_path");
    f.familyVision = r.optionalText("family_vision");
    f.familyPrompt = r.optionalText("family_prompt");
    f.members = r.list<OruMember>("members", &OruMember::fromJson);
    f.attachmentCount = r.optionalInteger("attachment_count");
    return f;
}

OruPairing OruPairing::fromJson(const Value& json)
{
    const RecordReader r(json, "pairing");
    OruPairing p;
    // Without a device object the id stays empty; the nested record name makes an error read
    // "pairing.device.id".
    if (const Value* device = r.objectIfAny("device"))
        p.id = RecordReader(*device, "pairing.device").text("id");
    p.pairingCode = r.text("pairing_code");
    p.pairCode = r.optionalText("pair_code");
    p.pairCodeExpiresAt = r.optionalText("pair_code_expires_at");
    p.pairLink = r.optionalText("pair_link");
    // The payload may come as ready text or as an object, which is turned into text. Other types
    // leave it unset and do not throw.
    const Value& qr = r.raw("qr_payload");
    if (qr.is_string())
        p.qrPayload = textIfString(qr);
    else if (qr.is_object())
        p.qrPayload = textOf(qr);
    return p;
}

QString devicePresenceLabel(const std::optional<QString>& lastSeenAt, const Clock& clock)
{
    const auto seen = lastSeenAt ? parseIsoDateTime(*lastSeenAt, clock.timeZone()) : std::nullopt;
    if (!seen)
        return QStringLiteral("No recent activity");
    // Whole units are cut, not rounded: 7 min 59 s gives "7m", 119 minutes gives "1h" and 47 hours
    // gives "1d". Exactly 5 minutes is still "Active now".
    const qint64 ms = seen->msecsTo(clock.now());
    // A time in the future counts as now too.
    if (ms <= 5 * 60 * 1000)
        return QStringLiteral("Active now");
    const qint64 minutes = ms / (60 * 1000);
    if (minutes < 60)
        return QStringLiteral("Last seen %1m ago").arg(minutes);
    const qint64 hours = ms / (60 * 60 * 1000);
    if (hours < 24)
        return QStringLiteral("Last seen %1h ago").arg(hours);
    return QStringLiteral("Last seen %1d ago").arg(ms / (24 * 60 * 60 * 1000));
}

} // namespace oru
