/*
 * Feeds small JSON texts to the fromJson readers of the client's records and checks what each
 * record says afterwards. Most tests hand runTable a list of cases; it parses a case's text,
 * passes it to the reader and lets the case's check look at the record, or expects an
 * OruFormatError when the case has no check. The cases pin shared reading rules: missing keys and
 * nulls give defaults, whole-number fields lose their fraction, and a text or number in the wrong
 * place mostly throws. The lookups and labels built on the records have tests of their own.
 */
#include "app/client/oru_activity.h"
#include "app/client/oru_connected_family.h"
#include "app/client/oru_errors.h"
#include "app/client/oru_family_records.h"
#include "app/client/oru_model_records.h"
#include "app/client/oru_status_records.h"
#include "app/client/oru_update_records.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <functional>

namespace oru::test {
namespace {

// Parsing happens apart from reading, so a case's text must be well-formed JSON even where the
// reader is expected to reject it.
Value json(const char* text)
{
    return Value::parse(text);
}

// One case of a record table: the answer and what the record must say, or nullptr when the answer must
// fail with a format error.
template <typename Record>
struct Case {
    // Printed through SCOPED_TRACE with a failure, since the cases of a table share the same
    // checking lines.
    const char* name;
    const char* answer;
    // A nullptr in a table turns into an empty function. runTable tests for that before it calls,
    // because calling an empty std::function throws.
    std::function<void(const Record&)> check;
};

// Record has to be named at the call, since a braced list gives the compiler nothing to deduce it
// from. Read is deduced, so it can be a static fromJson or a lambda that adds an argument.
template <typename Record, typename Read>
void runTable(const std::vector<Case<Record>>& cases, Read read)
{
    for (const Case<Record>& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.check) {
            // The parsing is inside the expression too, so an exception of another type from
            // either step fails the case.
            EXPECT_THROW(read(json(c.answer)), OruFormatError);
            continue;
        }
        // An ASSERT that fails inside a check leaves just that lambda, so the cases after it still
        // run.
        c.check(read(json(c.answer)));
    }
}

// --- models -----------------------------------------------------------------------------------------------

TEST(ModelRecords, Table)
{
    // The cases at the end show where the leniency stops. Tiers given as a text, a number as a
    // tier's name, or 1e300, which fits no whole number, throw, and so does a wrong type deeper
    // down, inside a version or the pull.
    runTable<OruModelInfo>(
        {
            {"missing keys give the defaults", "{}",
             [](const OruModelInfo& m) {
                 EXPECT_EQ(m.activeTier, "");
                 EXPECT_EQ(m.activeVersion, 0);
                 // Unlike keepWarm, this flag defaults to true: an answer that says nothing about
                 // it counts the active model as downloaded.
                 EXPECT_TRUE(m.activeDownloaded);
                 EXPECT_FALSE(m.pull);
                 EXPECT_FALSE(m.diskFreeGb);
                 EXPECT_FALSE(m.keepWarm);
                 EXPECT_EQ(m.dreamModelTier, "auto");
                 EXPECT_FALSE(m.resolvedDreamTier);
                 EXPECT_TRUE(m.tiers.isEmpty());
             }},
            {"nulls read as missing",
             R"({"active_tier":null,"active_version":null,"active_downloaded":null,"pull":null,
                 "disk_free_gb":null,"dream_model_tier":null,"tiers":null})",
             [](const OruModelInfo& m) {
                 EXPECT_EQ(m.activeTier, "");
                 EXPECT_TRUE(m.activeDownloaded);
                 // A null does not blank the field; it gives the same auto as a missing key.
                 EXPECT_EQ(m.dreamModelTier, "auto");
                 EXPECT_TRUE(m.tiers.isEmpty());
             }},
            {"a full answer",
             R"({"active_tier":"m","active_display_name":"Medium","active_version":2.9,"active_downloaded":false,
                 "pull":{"tier":"l","display_name":"Large"},"disk_free_gb":12.5,"keep_warm":true,
                 "dream_model_tier":"off","resolved_dream_tier":"s",
                 "tiers":["junk",{"tier":"m","display_name":"Medium","description":"d","size_gb":4.5,"active":true,
                   "supported":false,"unsupported_reason":"RAM",
                   "versions":[7,{"version":1},{"version":2,"display_name":"v2","size_gb":4,"size_on_disk_gb":3.9,
                     "supported":false,"unsupported_reason":"old","downloaded":false,"selected":true}]}]})",
             [](const OruModelInfo& m) {
                 EXPECT_EQ(m.activeTier, "m");
                 EXPECT_EQ(m.activeDisplayName, "Medium");
                 // 2.9 loses its fraction and gives 2; it is not rounded to 3.
                 EXPECT_EQ(m.activeVersion, 2);
                 EXPECT_FALSE(m.activeDownloaded);
                 // An ASSERT, because the next line reads through the pull.
                 ASSERT_TRUE(m.pull);
                 EXPECT_EQ(m.pull->displayName, "Large");
                 EXPECT_EQ(m.diskFreeGb, 12.5);
                 EXPECT_TRUE(m.keepWarm);
                 EXPECT_EQ(m.dreamModelTier, "off");
                 EXPECT_EQ(m.resolvedDreamTier, "s");
                 ASSERT_EQ(m.tiers.size(), 1); // the text element is skipped
                 const OruModelTier& t = m.tiers[0];
                 EXPECT_EQ(t.sizeGb, 4.5);
                 EXPECT_TRUE(t.active);
                 EXPECT_FALSE(t.supported);
                 EXPECT_EQ(t.unsupportedReason, "RAM");
                 // Three elements went in: the bare number 7, version 1 and version 2. The 7 is
                 // dropped, so index 0 is version 1 and index 1 is version 2.
                 ASSERT_EQ(t.versions.size(), 2);
                 EXPECT_TRUE(t.versions[0].downloaded); // missing counts as downloaded
                 EXPECT_TRUE(t.versions[0].supported);
                 EXPECT_FALSE(t.versions[0].selected);
                 EXPECT_FALSE(t.versions[0].sizeOnDiskGb);
                 EXPECT_FALSE(t.versions[1].downloaded);
                 EXPECT_FALSE(t.versions[1].supported);
                 EXPECT_EQ(t.versions[1].sizeOnDiskGb, 3.9);
                 // Found in two steps: active_tier m picks the tier, then the version flagged as
                 // selected inside it is taken, here version 2.
                 ASSERT_TRUE(m.activeVersionInfo());
                 EXPECT_EQ(m.activeVersionInfo()->displayName, "v2");
             }},
            {"a pull that is not an object is absent", R"({"pull":true})",
             [](const OruModelInfo& m) { EXPECT_FALSE(m.pull); }},
            {"booleans of other types", R"({"keep_warm":"true","active_downloaded":0})",
             [](const OruModelInfo& m) {
                 // A text that says true is no boolean, so the default false stands.
                 EXPECT_FALSE(m.keepWarm);
                 // The number 0 is no boolean either. The default wins, so the flag reads true
                 // although 0 might suggest false.
                 EXPECT_TRUE(m.activeDownloaded);
             }},
            {"tiers as a text", R"({"tiers":"m"})", nullptr},
            {"a number as the active tier", R"({"active_tier":3})", nullptr},
            {"a text as the active version", R"({"active_version":"2"})", nullptr},
            {"a version too large for a whole number", R"({"active_version":1e300})", nullptr},
            {"a wrong type inside a version", R"({"tiers":[{"versions":[{"size_gb":"4"}]}]})", nullptr},
            {"a wrong type inside the pull", R"({"pull":{"tier":1}})", nullptr},
        },
        &OruModelInfo::fromJson);
}

// Tier names may repeat. The tier lookup takes the first match, and the version lookup looks
// inside that tier alone, so a selected version under a later tier of the same name is not found.
TEST(ModelRecords, ActiveTierAndVersionLookups)
{
    const auto m = OruModelInfo::fromJson(json(R"({"active_tier":"m","tiers":[
        {"tier":"m","display_name":"first","versions":[{"version":1}]},
        {"tier":"m","display_name":"second","versions":[{"version":2,"selected":true}]}]})"));
    ASSERT_TRUE(m.activeTierInfo());
    EXPECT_EQ(m.activeTierInfo()->displayName, "first");
    EXPECT_FALSE(m.activeVersionInfo()); // the first tier has no selected version

    // active_tier names a tier that is not in the list. Both lookups come back with nothing
    // instead of falling back to the tier that is there.
    const auto none = OruModelInfo::fromJson(json(R"({"active_tier":"x","tiers":[{"tier":"m"}]})"));
    EXPECT_FALSE(none.activeTierInfo());
    EXPECT_FALSE(none.activeVersionInfo());
}

// --- family, devices, pairing ------------------------------------------------------------------------------

TEST(FamilyRecords, Devices)
{
    // Status and user id are strict about their type: a number or an object where a text belongs
    // throws, while a missing key or a null status gives the default.
    runTable<OruDevice>(
        {
            {"missing keys", "{}",
             [](const OruDevice& d) {
                 EXPECT_EQ(d.id, "");
                 // A device that comes without a name still gets one that can be shown.
                 EXPECT_EQ(d.deviceName, "Device");
                 EXPECT_EQ(d.status, "pending");
                 // The default status is pending, which is not active, so a device whose status
                 // was left out is not counted as active.
                 EXPECT_FALSE(d.isActive());
                 EXPECT_FALSE(d.userId);
                 EXPECT_FALSE(d.lastSeenAt);
             }},
            {"a blank name", R"({"device_name":"   ","status":null})",
             [](const OruDevice& d) {
                 // Three spaces trim to nothing, and a name with nothing left after trimming takes
                 // the default.
                 EXPECT_EQ(d.deviceName, "Device");
                 EXPECT_EQ(d.status, "pending");
             }},
            {"a full device",
             R"({"id":"d1","device_name":"  Ada's phone ","status":"active","user_id":"u1","user_name":"Ada",
                 "last_seen_at":"2026-03-14T09:00:00Z"})",
             [](const OruDevice& d) {
                 // The spaces at both ends go, the one inside the name stays.
                 EXPECT_EQ(d.deviceName, "Ada's phone");
                 EXPECT_TRUE(d.isActive());
                 EXPECT_EQ(d.userName, "Ada");
                 EXPECT_EQ(d.lastSeenAt, "2026-03-14T09:00:00Z");
             }},
            {"a number as the status", R"({"status":1})", nullptr},
            {"an object as the user", R"({"user_id":{}})", nullptr},
        },
        &OruDevice::fromJson);
}

TEST(FamilyRecords, ContextAndMembers)
{
    runTable<OruFamilyContext>(
        {
            {"missing keys", "{}",
             [](const OruFamilyContext& f) {
                 EXPECT_FALSE(f.name);
                 EXPECT_FALSE(f.attachmentCount);
                 EXPECT_TRUE(f.members.isEmpty());
             }},
            {"members keep their objects only",
             R"({"name":"Park","city":null,"attachment_count":3.7,
                 "members":[{"id":"u1","name":"  Duv  Maria ","color":"teal","photo_path":"/v1/users/u1/photo"},"x",
                            {"name":"   "}]})",
             [](const OruFamilyContext& f) {
                 EXPECT_EQ(f.name, "Park");
                 EXPECT_FALSE(f.city);
                 // 3.7 is cut to 3, not rounded to 4.
                 EXPECT_EQ(f.attachmentCount, 3);
                 // Of the three elements the text x is dropped. The one with a blank name is an
                 // object, so it stays and the size is 2.
                 ASSERT_EQ(f.members.size(), 2);
                 // Leading spaces are skipped and the first name ends at the next space, so the
                 // double space in the middle adds nothing to it.
                 EXPECT_EQ(f.members[0].firstName(), "Duv");
                 EXPECT_EQ(f.members[0].color, "teal");
                 // A name made of spaces has no first word; asking for one gives nothing and does
                 // not fail.
                 EXPECT_EQ(f.members[1].firstName(), "");
                 EXPECT_FALSE(f.members[1].color);
             }},
            {"members as an object", R"({"members":{}})", nullptr},
            {"a number as a member's name", R"({"members":[{"name":5}]})", nullptr},
            {"a text as the attachment count", R"({"attachment_count":"3"})", nullptr},
        },
        &OruFamilyContext::fromJson);
}

TEST(FamilyRecords, Pairing)
{
    // A number where the pairing code or the device id belongs throws instead of being turned into
    // text, so 123456 without quotes is not accepted as a code.
    runTable<OruPairing>(
        {
            {"missing keys", "{}",
             [](const OruPairing& p) {
                 EXPECT_EQ(p.id, "");
                 EXPECT_EQ(p.pairingCode, "");
                 EXPECT_FALSE(p.pairCode);
                 EXPECT_FALSE(p.qrPayload);
             }},
            {"a full pairing",
             R"({"device":{"id":"d9"},"pairing_code":"ABCDEF","pair_code":"123456",
                 "pair_code_expires_at":"2026-03-14T10:00:00Z","pair_link":"https://x/p","qr_payload":"qr"})",
             [](const OruPairing& p) {
                 // The answer has no id key of its own at the top; the pairing's id is taken from
                 // the nested device object.
                 EXPECT_EQ(p.id, "d9");
                 EXPECT_EQ(p.pairingCode, "ABCDEF");
                 EXPECT_EQ(p.pairCode, "123456");
                 EXPECT_EQ(p.pairCodeExpiresAt, "2026-03-14T10:00:00Z");
                 EXPECT_EQ(p.pairLink, "https://x/p");
                 EXPECT_EQ(p.qrPayload, "qr");
             }},
            {"a QR object keeps its JSON text, a device that is no object gives no id",
             R"({"device":"d9","qr_payload":{"b":1,"a":[true]}})",
             [](const OruPairing& p) {
                 // The device is a text here and reads as no device. A device that is an object
                 // but has a number as its id throws instead, as the last case shows.
                 EXPECT_EQ(p.id, "");
                 // The object is written back as compact text with b still before a, so the order
                 // of the keys survives reading and writing.
                 EXPECT_EQ(p.qrPayload, R"({"b":1,"a":[true]})");
             }},
            {"a QR number is absent", R"({"qr_payload":5})", [](const OruPairing& p) { EXPECT_FALSE(p.qrPayload); }},
            {"a number as the pairing code", R"({"pairing_code":123456})", nullptr},
            {"a number as the device id", R"({"device":{"id":9}})", nullptr},
        },
        &OruPairing::fromJson);
}

// nullopt stands for no time at all, which is a different input from a text that is no date; both
// end in the same label.
struct PresenceCase {
    std::optional<const char*> lastSeen;
    const char* label;
};

// The label takes both now and the local zone from the clock it is given, so no case depends on
// the machine the test runs on.
TEST(FamilyRecords, PresenceLabel)
{
    // Now is 2026-03-14 09:30:00 UTC; the local zone is two hours east.
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC), QTimeZone(2 * 3600));
    // Up to and including five minutes, and for a time in the future, the device counts as active.
    // After that whole minutes, hours or days are counted and the rest is dropped: 23 h 59 min
    // gives 23h, 24 h gives 1d. A time with an offset is converted first: 09:00+01:00 is 08:00
    // UTC, so 3 days and 1.5 hours give 3d. Without an offset, 09:28 is local and means 07:28 UTC,
    // 2 h 2 min ago.
    const PresenceCase cases[] = {
        {std::nullopt, "No recent activity"},
        {"soon", "No recent activity"},
        {"2026-03-14T09:25:00Z", "Active now"},        // exactly 5 minutes
        {"2026-03-14T09:24:59Z", "Last seen 5m ago"},  // 5 minutes and a second
        {"2026-03-14T12:00:00Z", "Active now"},        // in the future
        {"2026-03-14T08:30:01Z", "Last seen 59m ago"}, // 59 min 59 s
        {"2026-03-14T08:30:00Z", "Last seen 1h ago"},
        {"2026-03-13T09:31:00Z", "Last seen 23h ago"},
        {"2026-03-13T09:30:00Z", "Last seen 1d ago"},
        {"2026-03-11T09:00:00+01:00", "Last seen 3d ago"},
        {"2026-03-14T11:28:00", "Active now"},         // local wall clock: 09:28 UTC
        {"2026-03-14T09:28:00", "Last seen 2h ago"},   // read as local, not UTC
    };
    for (const PresenceCase& c : cases) {
        // An absent time is passed on as absent; a null pointer is never handed to fromUtf8.
        const std::optional<QString> seen =
            c.lastSeen ? std::optional<QString>(QString::fromUtf8(*c.lastSeen)) : std::nullopt;
        EXPECT_EQ(devicePresenceLabel(seen, clock), QString::fromUtf8(c.label)) << (c.lastSeen ? *c.lastSeen : "none");
    }
}

// --- connected families ---------------------------------------------------------------------------------------

TEST(ConnectedFamilyRecords, Table)
{
    // A text as the count and a number as the error throw, while an unknown word as the path and a
    // text as the offline flag fall back to their defaults.
    runTable<OruConnectedFamily>(
        {
            {"missing keys", "{}",
             [](const OruConnectedFamily& f) {
                 EXPECT_EQ(f.state, "");
                 // A family without a state counts as not active.
                 EXPECT_FALSE(f.isActive());
                 EXPECT_EQ(f.familyName, "A Oru family");
                 EXPECT_EQ(f.undelivered, 0);
                 EXPECT_EQ(f.path, "relay");
                 EXPECT_FALSE(f.offlineMode);
                 EXPECT_FALSE(f.lastError);
             }},
            {"a full family",
             R"({"state":"active","family_name":"Avav","last_contact_at":"t1","last_error":"e","last_error_at":"t2",
                 "undelivered":2.9,"path":"direct","offline_mode":true,"photo_path":"/v1/p"})",
             [](const OruConnectedFamily& f) {
                 EXPECT_TRUE(f.isActive());
                 EXPECT_EQ(f.familyName, "Avav");
                 EXPECT_EQ(f.lastErrorAt, "t2");
                 // Cut, not rounded: 2.9 gives 2.
                 EXPECT_EQ(f.undelivered, 2);
                 EXPECT_EQ(f.path, "direct");
                 EXPECT_TRUE(f.offlineMode);
                 EXPECT_EQ(f.photoPath, "/v1/p");
             }},
            {"only exactly direct is direct", R"({"path":"Direct","offline_mode":"true","family_name":null})",
             [](const OruConnectedFamily& f) {
                 // The comparison minds upper and lower case, and a word it does not recognise
                 // reads as relay, the same as a missing path.
                 EXPECT_EQ(f.path, "relay");
                 EXPECT_FALSE(f.offlineMode);
                 // A null takes the default name, as a missing key does.
                 EXPECT_EQ(f.familyName, "A Oru family");
             }},
            {"a text as the undelivered count", R"({"undelivered":"2"})", nullptr},
            {"a number as the last error", R"({"last_error":500})", nullptr},
        },
        &OruConnectedFamily::fromJson);
}

// --- status reads -----------------------------------------------------------------------------------------------

TEST(StatusRecords, RemoteStatus)
{
    // A status that was merely constructed and one read from an empty answer are told apart by
    // loaded: it is false here and true after fromJson, even when the answer held no keys.
    EXPECT_FALSE(OruRemoteStatus{}.loaded);
    runTable<OruRemoteStatus>(
        {
            {"an empty answer is loaded with defaults", "{}",
             [](const OruRemoteStatus& s) {
                 EXPECT_TRUE(s.loaded);
                 EXPECT_EQ(s.relayState, "off");
                 EXPECT_FALSE(s.remoteAccess);
                 EXPECT_EQ(s.deviceCount, 0);
                 EXPECT_FALSE(s.remoteUrl);
                 EXPECT_EQ(s.directActiveSessions, 0);
             }},
            {"a full status",
             R"({"remote_access":true,"relay_configured":true,"relay_state":"up","remote_ready":true,
                 "remote_url":"https://r","cert_fingerprint":"ab","device_count":4,"lan_url":"http://l",
                 "offline_mode":true,"direct_connections":{"rollout":true,"enabled":true,"available":true,
                 "active_sessions":2.5,"stun":"stun:x"}})",
             [](const OruRemoteStatus& s) {
                 // Four flags in one check: a failure says that one of them is false, but not
                 // which.
                 EXPECT_TRUE(s.remoteAccess && s.relayConfigured && s.remoteReady && s.offlineMode);
                 EXPECT_EQ(s.relayState, "up");
                 EXPECT_EQ(s.deviceCount, 4);
                 EXPECT_EQ(s.lanUrl, "http://l");
                 // The nested direct_connections object is flattened, so its rollout, enabled and
                 // available flags become fields of the status itself.
                 EXPECT_TRUE(s.directRollout && s.directEnabled && s.directAvailable);
                 // 2.5 sessions are cut to 2.
                 EXPECT_EQ(s.directActiveSessions, 2);
                 EXPECT_EQ(s.directStun, "stun:x");
             }},
            {"direct connections that are no object read as empty", R"({"direct_connections":true})",
             [](const OruRemoteStatus& s) {
                 // true is no object, so it reads as if it were {} and its fields take their
                 // defaults. A wrong type inside a real object still throws, as the session count
                 // given as a text shows.
                 EXPECT_FALSE(s.directEnabled);
                 EXPECT_EQ(s.directActiveSessions, 0);
             }},
            {"a text as the session count", R"({"direct_connections":{"active_sessions":"2"}})", nullptr},
            {"a number as the relay state", R"({"relay_state":1})", nullptr},
            {"a text as the device count", R"({"device_count":"4"})", nullptr},
        },
        &OruRemoteStatus::fromJson);
}

TEST(StatusRecords, PrivacyStatus)
{
    runTable<OruPrivacyStatus>(
        {
            {"missing keys", "{}",
             [](const OruPrivacyStatus& p) {
                 EXPECT_FALSE(p.acceptedVersion);
                 EXPECT_FALSE(p.needsAcceptance);
                 // Usage counting and the update check are on unless the answer says false.
                 // needsAcceptance works the other way round and stays false without a true.
                 EXPECT_TRUE(p.usageCounting);
                 EXPECT_TRUE(p.updateCheck);
             }},
            {"values", R"({"accepted_version":3,"accepted_at":"t","needs_acceptance":1,"usage_counting":false,
                           "update_check":null})",
             [](const OruPrivacyStatus& p) {
                 EXPECT_EQ(p.acceptedVersion, 3);
                 EXPECT_EQ(p.acceptedAt, "t");
                 // The number 1 does not set the flag; it takes a JSON true.
                 EXPECT_FALSE(p.needsAcceptance);
                 EXPECT_FALSE(p.usageCounting);
                 // A null is not a false, so the default true stands.
                 EXPECT_TRUE(p.updateCheck);
             }},
            {"a text as the version", R"({"accepted_version":"3"})", nullptr},
        },
        &OruPrivacyStatus::fromJson);
}

TEST(StatusRecords, SecurityReadiness)
{
    // A fixed zone five hours behind UTC, handed to the reader below, so the local form of the
    // grace date does not depend on the machine.
    const QTimeZone local(-5 * 3600);
    // This reader is stricter about flags than the ones above: enforcing or on given as a text
    // throws instead of falling back. Counts or devices given as a list and a bare flag as the
    // safety check throw too. since has a range as well: 1e300 is a number, but no date lies that
    // far out.
    runTable<OruSecurityReadiness>(
        {
            {"missing keys", "{}",
             [](const OruSecurityReadiness& s) {
                 EXPECT_TRUE(s.counts.isEmpty());
                 EXPECT_FALSE(s.since);
                 EXPECT_TRUE(s.needUpdate.isEmpty());
                 EXPECT_FALSE(s.enforcing);
                 EXPECT_FALSE(s.graceUntil);
                 EXPECT_FALSE(s.safetyCheckOff);
             }},
            {"nulls", R"({"counts":null,"since":null,"devices":null,"safety_check":null})",
             [](const OruSecurityReadiness& s) {
                 EXPECT_TRUE(s.counts.isEmpty());
                 EXPECT_FALSE(s.safetyCheckOff);
             }},
            {"counts, devices and the safety check",
             R"({"counts":{"links":{"a":2,"b":3.9},"device_gate":{"unknown_device":4,"bad_pass":null},"list":[1],
                           "n":5},
                 "since":1700000000.5,
                 "devices":{"need_update":[{"device_name":"iPhone","person":"Vov Avav","last_seen_at":"t"},"x",{}],
                            "enforcing":true,"grace_until":"2026-04-01T12:00:00Z"},
                 "safety_check":{"on":false}})",
             [&](const OruSecurityReadiness& s) {
                 // Without a second argument count adds up the whole group: 2 and 3.9 give 5, as
                 // no fraction is left in the result.
                 EXPECT_EQ(s.count("links"), 5);
                 EXPECT_EQ(s.count("device_gate", QStringLiteral("unknown_device")), 4);
                 // A null entry counts as 0, and so does a group that is not there, with or
                 // without a key, as the two lookups after it show.
                 EXPECT_EQ(s.count("device_gate", QStringLiteral("bad_pass")), 0);
                 EXPECT_EQ(s.count("pairing", QStringLiteral("new_device_at_home")), 0);
                 EXPECT_EQ(s.count("pairing"), 0);
                 EXPECT_FALSE(s.counts.contains("list")); // groups that are no object are skipped
                 EXPECT_FALSE(s.counts.contains("n"));
                 ASSERT_TRUE(s.since);
                 // Seconds with a fraction come in and the milliseconds must survive: 1700000000.5
                 // s is 1700000000500 ms.
                 EXPECT_EQ(s.since->toMSecsSinceEpoch(), 1700000000500);
                 EXPECT_EQ(s.since->timeSpec(), Qt::UTC);
                 // The text x is dropped but the empty object is kept, so a device about which
                 // nothing else is known is still listed.
                 ASSERT_EQ(s.needUpdate.size(), 2);
                 // Made of the first word of the person, a possessive with a curly apostrophe, and
                 // the device's own name.
                 EXPECT_EQ(s.needUpdate[0].label, "Vov’s iPhone");
                 EXPECT_EQ(s.needUpdate[0].lastSeenAt, "t");
                 EXPECT_EQ(s.needUpdate[1].label, "A device");
                 EXPECT_TRUE(s.enforcing);
                 ASSERT_TRUE(s.graceUntil);
                 // Compared as an instant, apart from the zone it is carried in: 12:00 UTC is
                 // 07:00 at five hours behind.
                 EXPECT_EQ(s.graceUntil->toUTC(), QDateTime(QDate(2026, 4, 1), QTime(12, 0), Qt::UTC));
                 EXPECT_EQ(s.graceUntil->offsetFromUtc(), -5 * 3600); // shown in local time
                 // Off needs an explicit false. A safety check that is missing, null or without an
                 // on key is not reported as off.
                 EXPECT_TRUE(s.safetyCheckOff);
             }},
            {"an unparsable grace date and the safety check on",
             R"({"devices":{"grace_until":"soon"},"safety_check":{"on":true}})",
             [](const OruSecurityReadiness& s) {
                 // A text that is no date reads as no date, whereas a number in the same place
                 // throws.
                 EXPECT_FALSE(s.graceUntil);
                 EXPECT_FALSE(s.safetyCheckOff);
             }},
            {"a safety check without on", R"({"safety_check":{}})",
             [](const OruSecurityReadiness& s) { EXPECT_FALSE(s.safetyCheckOff); }},
            {"a text count", R"({"counts":{"links":{"a":"2"}}})", nullptr},
            {"counts as a list", R"({"counts":[]})", nullptr},
            {"since as a text", R"({"since":"1700000000"})", nullptr},
            {"since beyond any date", R"({"since":1e300})", nullptr},
            {"devices as a list", R"({"devices":[]})", nullptr},
            {"enforcing as a text", R"({"devices":{"enforcing":"yes"}})", nullptr},
            {"grace as a number", R"({"devices":{"grace_until":5}})", nullptr},
            {"a number as a person", R"({"devices":{"need_update":[{"person":1}]}})", nullptr},
            {"the safety check as a flag", R"({"safety_check":false})", nullptr},
            {"on as a text", R"({"safety_check":{"on":"false"}})", nullptr},
        },
        [&](const Value& v) { return OruSecurityReadiness::fromJson(v, local); });
}

TEST(StatusRecords, DeviceNeedingUpdateLabels)
{
    // Both texts are trimmed and just the first word of the person is used, so a device name of
    // two spaces with a person of two words gives the first word's device. A device name that
    // already begins with the person's possessive is left alone, so the owner is not named twice;
    // this holds for a curly or a straight apostrophe.
    const struct {
        const char* name;
        const char* person;
        const char* label;
    } cases[] = {
        {"iPhone", "Vov Avav", "Vov’s iPhone"},
        {"Duv’s iPad", "Duv", "Duv’s iPad"},
        {"DUV's tablet", "duv", "DUV's tablet"}, // compared without case
        {"", "Duv", "Duv’s device"},
        {"  ", "  Duv Maria ", "Duv’s device"},
        {"", "", "A device"},
        {" Pixel ", "", "Pixel"},
    };
    // Both inputs are printed with a failure, because two rows expect the same label and the label
    // alone would not tell which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(OruDeviceNeedingUpdate::labelFor(QString::fromUtf8(c.name), QString::fromUtf8(c.person)),
                  QString::fromUtf8(c.label))
            << c.name << " / " << c.person;
}

// --- updates ------------------------------------------------------------------------------------------------------

TEST(UpdateRecords, PendingUpdate)
{
    // fromServer marks a record that came from an answer: false when merely constructed, true
    // after fromJson even if the answer held a single key. The update check is on in both.
    EXPECT_FALSE(PendingUpdate{}.fromServer);
    EXPECT_TRUE(PendingUpdate{}.updateCheck);
    runTable<PendingUpdate>(
        {
            {"only pending", R"({"pending":true})",
             [](const PendingUpdate& u) {
                 EXPECT_TRUE(u.pending);
                 EXPECT_TRUE(u.updateCheck);
                 EXPECT_TRUE(u.fromServer);
                 EXPECT_EQ(u.termsGateBuild, 0);
                 EXPECT_FALSE(u.autoInstall);
                 EXPECT_FALSE(u.betaUpdates);
             }},
            {"values", R"({"auto_install":true,"beta_updates":true,"terms_gate_build":3.9,"update_check":false})",
             [](const PendingUpdate& u) {
                 EXPECT_TRUE(u.autoInstall && u.betaUpdates);
                 // 3.9 is cut to build 3.
                 EXPECT_EQ(u.termsGateBuild, 3);
                 EXPECT_FALSE(u.updateCheck);
             }},
            {"nulls", R"({"terms_gate_build":null,"update_check":null,"pending":null})",
             [](const PendingUpdate& u) {
                 // A null gives 0, the same as a missing key, while a build given as a text
                 // throws.
                 EXPECT_EQ(u.termsGateBuild, 0);
                 // A null leaves the check on; the case before shows that false turns it off.
                 EXPECT_TRUE(u.updateCheck);
                 EXPECT_FALSE(u.pending);
             }},
            {"a text build", R"({"terms_gate_build":"3"})", nullptr},
        },
        &PendingUpdate::fromJson);
}

// --- activity -------------------------------------------------------------------------------------------------------

TEST(ActivityRecords, Batch)
{
    // A missing list is empty, but an object or a text in the place of a list throws. Odd elements
    // inside a list are dropped or converted instead.
    runTable<ActivityBatch>(
        {
            {"missing lists", "{}",
             [](const ActivityBatch& b) {
                 EXPECT_TRUE(b.entries.isEmpty());
                 EXPECT_TRUE(b.actors.isEmpty());
                 EXPECT_TRUE(b.types.isEmpty());
             }},
            {"objects kept, filter values as text",
             R"({"entries":[{"request_type":"chat"},"x",{"request_type":"daydream"}],"actors":["Ada",7],
                 "types":["chat",true]})",
             [](const ActivityBatch& b) {
                 // The text between the two entries is dropped because it is no object, so the
                 // third element moves up to index 1. What is kept stays a JSON object and is read
                 // by key.
                 ASSERT_EQ(b.entries.size(), 2);
                 EXPECT_EQ(b.entries[1]["request_type"], "daydream");
                 // Filter values are converted, not dropped: the number 7 becomes the text 7, and
                 // in the types true becomes the text true.
                 EXPECT_EQ(b.actors, QStringList({"Ada", "7"}));
                 EXPECT_EQ(b.types, QStringList({"chat", "true"}));
             }},
            {"entries as an object", R"({"entries":{}})", nullptr},
            {"actors as a text", R"({"actors":"Ada"})", nullptr},
        },
        &ActivityBatch::fromJson);
}

} // namespace
} // namespace oru::test
