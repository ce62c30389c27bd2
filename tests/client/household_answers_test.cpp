/*
 * Checks how the client's household calls turn server answers into results: models, devices,
 * pairing, family links, status reads, the admin log and Nooks. Tests script an answer for a
 * route, make the matching call and compare the returned value, often looping over a table of
 * answers. Together they separate three outcomes: a parsed result, a quiet fallback such as an
 * empty list or a default, and a thrown OruFormatError for a wrong type under a key that is read.
 * Each answer is registered just before its call, and tests that need an unreachable server
 * redirect the client as their last step.
 */
#include "client_fixture.h"

namespace oru::test {
namespace {

// How each read and action turns an answer into its result.
class HouseholdAnswers : public ClientTest {
protected:
    // The client keeps this address for the rest of the test, so scripted answers no longer reach
    // it; call it after all cases that need the server.
    void pointAtNothing() { client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort())); }

    // An answer the client turns into a failure (away access off) that still carries the server's reason.
    static ScriptedAnswer awayOff(const char* body)
    {
        ScriptedAnswer a = ScriptedAnswer::json(403, body);
        // This header is what sets the answer apart from a plain 403. In the model tables it is
        // the only kind of failure whose detail reaches the result.
        a.headers.push_back({"x-oru-away-access", "off"});
        return a;
    }
};

// --- format errors fail the method --------------------------------------------------------------------------------

TEST_F(HouseholdAnswers, AWrongTypeUnderAReadKeyFailsTheMethod)
{
    auto& c = *client;
    // Every row holds well-formed JSON with one value of the wrong type, such as freed_gb as the
    // text "4" or pairing_code as a number. The status is one at which the method reads the body,
    // which is why pairing uses 201.
    const struct {
        const char* method;
        const char* path;
        ScriptedAnswer answer;
        // The methods return different types, so each row wraps its call in a function that gives
        // just a bool. It also delays the call until the loop has registered the row's answer.
        // Only OruFormatError counts; thrownBy reports any other exception as empty, which makes
        // this false.
        std::function<bool()> throws;
    } cases[] = {
        {"GET", "/v1/admin/model", ScriptedAnswer::json(200, R"({"tiers":"m"})"),
         [&] { return bool(thrownBy<OruFormatError>(c.modelInfo())); }},
        {"POST", "/v1/admin/model/remove", ScriptedAnswer::json(200, R"({"ok":true,"freed_gb":"4"})"),
         [&] { return bool(thrownBy<OruFormatError>(c.removeModel("m", 1))); }},
        // Devices are read from an answer of any status.
        {"GET", "/v1/devices/family", ScriptedAnswer::json(500, R"({"devices":[{"status":3}]})"),
         [&] { return bool(thrownBy<OruFormatError>(c.listFamilyDevices())); }},
        {"GET", "/v1/family/context", ScriptedAnswer::json(200, R"({"members":[{"id":1}]})"),
         [&] { return bool(thrownBy<OruFormatError>(c.familyContext())); }},
        {"POST", "/v1/devices/pair", ScriptedAnswer::json(201, R"({"pairing_code":123456})"),
         [&] { return bool(thrownBy<OruFormatError>(c.startPairing())); }},
        {"GET", "/v1/devices/d1", ScriptedAnswer::json(200, R"({"device":{"status":1}})"),
         [&] { return bool(thrownBy<OruFormatError>(c.deviceStatus("d1"))); }},
        {"GET", "/v1/connections", ScriptedAnswer::json(200, R"({"connections":[{"undelivered":"2"}]})"),
         [&] { return bool(thrownBy<OruFormatError>(c.listConnectedFamilies())); }},
        {"GET", "/v1/vpn/status", ScriptedAnswer::json(200, R"({"direct_connections":{"active_sessions":"2"}})"),
         [&] { return bool(thrownBy<OruFormatError>(c.vpnStatus())); }},
        {"GET", "/v1/privacy/status", ScriptedAnswer::json(200, R"({"accepted_at":5})"),
         [&] { return bool(thrownBy<OruFormatError>(c.privacyStatus())); }},
        {"GET", "/v1/admin/security-readiness", ScriptedAnswer::json(200, R"({"counts":{"links":{"a":"1"}}})"),
         [&] { return bool(thrownBy<OruFormatError>(c.securityReadiness())); }},
        {"GET", "/v1/admin/log", ScriptedAnswer::json(200, R"({"entries":"none"})"),
         [&] { return bool(thrownBy<OruFormatError>(c.adminActivity(ActivityQuery{}))); }},
        {"POST", "/v1/migration/reactivate", ScriptedAnswer::json(200, R"({"ok":true,"message":1})"),
         [&] { return bool(thrownBy<OruFormatError>(c.reactivateServer("pw"))); }},
    };
    for (const auto& k : cases) {
        // Names the route in a failure message, since all rows share the same expectation line.
        SCOPED_TRACE(k.path);
        server.once(k.method, k.path, k.answer);
        EXPECT_TRUE(k.throws());
    }
}

// --- models ---------------------------------------------------------------------------------------------------------

TEST_F(HouseholdAnswers, ModelInfoOrTheDefault)
{
    server.once("GET", "/v1/admin/model", ScriptedAnswer::json(200, R"({"active_tier":"m","keep_warm":true})"));
    const OruModelInfo got = run(client->modelInfo());
    EXPECT_EQ(got.activeTier, "m");
    EXPECT_TRUE(got.keepWarm);
    // Two ways to get the default: a failed status with a usable body, and a good status whose
    // body is an array instead of an object. Neither may let the tier "m" through.
    for (const ScriptedAnswer& a : {ScriptedAnswer::json(500, R"({"active_tier":"m"})"),
                                    ScriptedAnswer::json(200, R"([{"active_tier":"m"}])")}) {
        server.once("GET", "/v1/admin/model", a);
        const OruModelInfo fallback = run(client->modelInfo());
        EXPECT_EQ(fallback.activeTier, "");
        // The default is not all blank: the dream tier is "auto" and the active model counts as
        // downloaded, so a zeroed struct would fail here.
        EXPECT_EQ(fallback.dreamModelTier, "auto");
        EXPECT_TRUE(fallback.activeDownloaded);
    }
}

TEST_F(HouseholdAnswers, SetModelTierResults)
{
    // A 200 counts as success unless its JSON says ok is false, so the plain text "switched"
    // passes. Detail stays empty for ordinary refusals, even when the server sent one, as with the
    // 409 "busy". It is filled only from the away-off answer, and only when the detail there is
    // text.
    const struct {
        ScriptedAnswer answer;
        bool ok;
        std::optional<QString> detail;
    } cases[] = {
        {ScriptedAnswer::json(200, R"({"ok":true})"), true, std::nullopt},
        {ScriptedAnswer::json(200, R"({"ok":false,"detail":"x"})"), false, std::nullopt},
        {ScriptedAnswer::text(200, "switched"), true, std::nullopt},
        {ScriptedAnswer::json(409, R"({"detail":"busy"})"), false, std::nullopt},
        {awayOff(R"({"detail":"Away access is off."})"), false, QStringLiteral("Away access is off.")},
        {awayOff(R"({"detail":{"message":"x"}})"), false, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer.body);
        server.once("POST", "/v1/admin/model/set", k.answer);
        const SetModelResult r = run(client->setModelTier("m", 1));
        EXPECT_EQ(r.ok, k.ok);
        EXPECT_EQ(r.detail, k.detail);
    }
}

TEST_F(HouseholdAnswers, RemoveModelResults)
{
    // Stricter than setting a tier: plain text with a 200 is a failure here, because ok must be
    // read from the body. An absent or null freed_gb gives no number, whereas a text value throws,
    // as the format-error table shows.
    const struct {
        ScriptedAnswer answer;
        bool ok;
        std::optional<double> freed;
        std::optional<QString> detail;
    } cases[] = {
        {ScriptedAnswer::json(200, R"({"ok":true})"), true, std::nullopt, std::nullopt},
        {ScriptedAnswer::json(200, R"({"ok":true,"freed_gb":4.2})"), true, 4.2, std::nullopt},
        {ScriptedAnswer::json(200, R"({"ok":false,"detail":"x","freed_gb":null})"), false, std::nullopt, std::nullopt},
        {ScriptedAnswer::text(200, "removed"), false, std::nullopt, std::nullopt},
        {ScriptedAnswer::json(500, R"({"ok":true})"), false, std::nullopt, std::nullopt},
        {awayOff(R"({"detail":"Away access is off."})"), false, std::nullopt, QStringLiteral("Away access is off.")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer.body);
        server.once("POST", "/v1/admin/model/remove", k.answer);
        const RemoveModelResult r = run(client->removeModel("m", 1));
        EXPECT_EQ(r.ok, k.ok);
        EXPECT_EQ(r.freedGb, k.freed);
        EXPECT_EQ(r.detail, k.detail);
    }
    pointAtNothing();
    // A server that cannot be reached gives a plain failed result without a detail, and no
    // exception.
    const RemoveModelResult unreachable = run(client->removeModel("m", 1));
    EXPECT_FALSE(unreachable.ok);
    EXPECT_FALSE(unreachable.detail);
}

// --- family, devices, pairing ---------------------------------------------------------------------------------------

TEST_F(HouseholdAnswers, FamilyDevicesFromAnyStatus)
{
    // The status is ignored, so the 500 still yields its one device. Entries that are not objects
    // are skipped: of {"id":"a"}, "x" and {"id":"b"}, two remain. A body or a devices value of the
    // wrong shape gives an empty list.
    const struct {
        ScriptedAnswer answer;
        int count;
    } cases[] = {
        {ScriptedAnswer::json(200, R"({"devices":[{"id":"a","status":"active"},"x",{"id":"b"}]})"), 2},
        {ScriptedAnswer::json(500, R"({"devices":[{"id":"a"}]})"), 1},
        {ScriptedAnswer::json(200, R"({"devices":{"id":"a"}})"), 0},
        {ScriptedAnswer::json(200, R"([{"id":"a"}])"), 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer.body);
        server.once("GET", "/v1/devices/family", k.answer);
        EXPECT_EQ(run(client->listFamilyDevices()).size(), k.count);
    }
    // An unreachable server looks the same to the caller as a family without devices.
    pointAtNothing();
    EXPECT_TRUE(run(client->listFamilyDevices()).isEmpty());
}

TEST_F(HouseholdAnswers, FamilyContextOrTheEmptyOne)
{
    server.once("GET", "/v1/family/context", ScriptedAnswer::json(200, R"({"name":"Park","members":[{"id":"u1"}]})"));
    const OruFamilyContext got = run(client->familyContext());
    EXPECT_EQ(got.name, "Park");
    EXPECT_EQ(got.members.size(), 1);
    // The 404 carries a usable name on purpose: it must be dropped because of the status, not
    // because it is missing.
    server.once("GET", "/v1/family/context", ScriptedAnswer::json(404, R"({"name":"Park"})"));
    const OruFamilyContext fallback = run(client->familyContext());
    EXPECT_FALSE(fallback.name);
    EXPECT_TRUE(fallback.members.isEmpty());
}

TEST_F(HouseholdAnswers, PairingOnlyOn201)
{
    // Carries two similar keys with different values, so the check for "1234" proves that pairCode
    // comes from pair_code and not from pairing_code. The id comes from the nested device object.
    const char* full = R"({"device":{"id":"d9"},"pairing_code":"ABCDEF","pair_code":"1234"})";
    server.once("POST", "/v1/devices/pair", ScriptedAnswer::json(201, full));
    const auto pairing = run(client->startPairing());
    ASSERT_TRUE(pairing);
    EXPECT_EQ(pairing->id, "d9");
    EXPECT_EQ(pairing->pairCode, "1234");
    // The same body with 200 gives nothing, so the status alone decides here.
    server.once("POST", "/v1/devices/pair", ScriptedAnswer::json(200, full));
    EXPECT_FALSE(run(client->startPairing()));
    // The right status is not enough either: the body must be an object.
    server.once("POST", "/v1/devices/pair", ScriptedAnswer::json(201, "[]"));
    EXPECT_FALSE(run(client->startPairing()));
    pointAtNothing();
    EXPECT_FALSE(run(client->startPairing()));
}

TEST_F(HouseholdAnswers, DeviceStatus)
{
    // A missing or null status, a device that is not an object, and a 404 all give no status. A
    // number under status is different: it throws, as the format-error table shows.
    const struct {
        ScriptedAnswer answer;
        std::optional<QString> status;
    } cases[] = {
        {ScriptedAnswer::json(200, R"({"device":{"status":"active"}})"), QStringLiteral("active")},
        {ScriptedAnswer::json(200, R"({"device":{"status":null}})"), std::nullopt},
        {ScriptedAnswer::json(200, R"({"device":{}})"), std::nullopt},
        {ScriptedAnswer::json(200, R"({"device":"active"})"), std::nullopt},
        {ScriptedAnswer::json(404, R"({"device":{"status":"active"}})"), std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer.body);
        server.once("GET", "/v1/devices/d1", k.answer);
        EXPECT_EQ(run(client->deviceStatus("d1")), k.status);
    }
}

TEST_F(HouseholdAnswers, ConnectedFamiliesInEveryState)
{
    // Three entries give two families: the number 1 is skipped, while the disconnected one is
    // kept. The room_invites entry must not add to the count.
    server.once("GET", "/v1/connections",
                ScriptedAnswer::json(200, R"({"connections":[{"state":"active"},1,{"state":"disconnected"}],
                                              "room_invites":[{"x":1}]})"));
    const auto families = run(client->listConnectedFamilies());
    ASSERT_EQ(families.size(), 2);
    EXPECT_TRUE(families[0].isActive());
    EXPECT_EQ(families[1].state, "disconnected");
    // A failed status, a connections value that is not a list, an empty list and a missing key
    // cannot be told apart by the caller.
    for (const ScriptedAnswer& a :
         {ScriptedAnswer::json(500, R"({"connections":[{}]})"), ScriptedAnswer::json(200, R"({"connections":{}})"),
          ScriptedAnswer::json(200, R"({"connections":[]})"), ScriptedAnswer::json(200, "{}")}) {
        SCOPED_TRACE(a.body);
        server.once("GET", "/v1/connections", a);
        EXPECT_TRUE(run(client->listConnectedFamilies()).isEmpty());
    }
}

// --- status reads -------------------------------------------------------------------------------------------------------

TEST_F(HouseholdAnswers, StatusReadsAndTheirFallbacks)
{
    // An empty object is still a valid answer, so loaded turns true. That flag is how a caller
    // tells "everything is off" from "could not be read".
    server.once("GET", "/v1/vpn/status", ScriptedAnswer::json(200, "{}"));
    EXPECT_TRUE(run(client->vpnStatus()).loaded);
    // The body claims remote access is on, yet the result must show it off and not loaded, since a
    // failed status is not read.
    server.once("GET", "/v1/vpn/status", ScriptedAnswer::json(503, R"({"remote_access":true})"));
    const OruRemoteStatus unknown = run(client->vpnStatus());
    EXPECT_FALSE(unknown.loaded);
    EXPECT_FALSE(unknown.remoteAccess);

    server.once("GET", "/v1/privacy/status", ScriptedAnswer::json(200, R"({"needs_acceptance":true})"));
    const auto privacy = run(client->privacyStatus());
    ASSERT_TRUE(privacy);
    EXPECT_TRUE(privacy->needsAcceptance);
    // Here the fallback is an empty optional, not a default object with a flag as in vpnStatus.
    server.once("GET", "/v1/privacy/status", ScriptedAnswer::json(500, "{}"));
    EXPECT_FALSE(run(client->privacyStatus()));

    server.once("GET", "/v1/admin/security-readiness", ScriptedAnswer::json(404, "{}"));
    EXPECT_FALSE(run(client->securityReadiness()));
}

TEST_F(HouseholdAnswers, ReadinessGraceDateIsInTheClocksZone)
{
    // The zone is 32400 seconds east of UTC and must be set before the call, because the date is
    // read during it.
    clock.setTimeZone(QTimeZone(9 * 3600));
    server.once("GET", "/v1/admin/security-readiness",
                ScriptedAnswer::json(200, R"({"devices":{"grace_until":"2026-04-01T00:00:00"}})"));
    const auto readiness = run(client->securityReadiness());
    // Both the result and its date are optional, so both are checked before the date is
    // dereferenced.
    ASSERT_TRUE(readiness && readiness->graceUntil);
    // Offset and time are needed together. Midnight here is 15:00 UTC on the day before; had the
    // text been taken as UTC and then converted, the offset would match but the time would be
    // 09:00.
    EXPECT_EQ(readiness->graceUntil->offsetFromUtc(), 9 * 3600);
    EXPECT_EQ(readiness->graceUntil->time(), QTime(0, 0)); // no offset: wall-clock time of that zone
}

TEST_F(HouseholdAnswers, NewestLogEntries)
{
    // The text entry is skipped and the two objects stay.
    server.once("GET", "/v1/admin/log", ScriptedAnswer::json(200, R"({"entries":["x",{"a":1},{"b":2}]})"));
    EXPECT_EQ(run(client->adminLog()).size(), 2);
    // Only the activity page's read fails on a wrong type; the three newest entries just go empty.
    server.once("GET", "/v1/admin/log", ScriptedAnswer::json(200, R"({"entries":"x"})"));
    EXPECT_TRUE(run(client->adminLog()).isEmpty());
    // The entry would count if the status were ignored, so this shows that adminLog needs a good
    // answer, unlike the family device list.
    server.once("GET", "/v1/admin/log", ScriptedAnswer::json(500, R"({"entries":[{}]})"));
    EXPECT_TRUE(run(client->adminLog()).isEmpty());
}

TEST_F(HouseholdAnswers, ActivityBatchOrThreeEmptyLists)
{
    // Lists treat odd items differently: the text among the entries is dropped, while the number 7
    // among the actors is kept as the text "7".
    server.once("GET", "/v1/admin/log",
                ScriptedAnswer::json(200, R"({"entries":[{"a":1},"x"],"actors":["Ada",7],"types":["chat"]})"));
    const ActivityBatch batch = run(client->adminActivity(ActivityQuery{}));
    EXPECT_EQ(batch.entries.size(), 1);
    EXPECT_EQ(batch.actors, QStringList({"Ada", "7"}));
    // The array body and the failed status both give an empty batch. An object whose entries value
    // has the wrong type throws instead, as the format-error table shows.
    for (const ScriptedAnswer& a : {ScriptedAnswer::json(200, R"([{"a":1}])"), ScriptedAnswer::json(500, "{}")}) {
        server.once("GET", "/v1/admin/log", a);
        const ActivityBatch empty = run(client->adminActivity(ActivityQuery{}));
        EXPECT_TRUE(empty.entries.isEmpty() && empty.actors.isEmpty() && empty.types.isEmpty());
    }
}

// --- Nooks -------------------------------------------------------------------------------------------------------------

TEST_F(HouseholdAnswers, NookIcon)
{
    // The length is given because the bytes contain a zero: without it the string would stop after
    // the 8-byte PNG signature, and the test would not show that a zero byte survives the trip.
    const std::string png("\x89PNG\r\n\x1a\n\x00\x01", 10);
    server.once("GET", "/v1/nooks/n1/icon", ScriptedAnswer{200, png, "image/png", {}, {}, false});
    EXPECT_EQ(run(client->nookIcon("n1")), QByteArray(png.data(), qsizetype(png.size())));
    // A 200 without bytes is an icon that is present but empty, which differs from the missing one
    // below.
    server.once("GET", "/v1/nooks/n1/icon", ScriptedAnswer{200, "", "image/png", {}, {}, false});
    const auto empty = run(client->nookIcon("n1"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    // Sends real image bytes with the 404, so the empty result can only come from the status.
    server.once("GET", "/v1/nooks/n1/icon", ScriptedAnswer{404, png, "image/png", {}, {}, false});
    EXPECT_FALSE(run(client->nookIcon("n1")));
}

TEST_F(HouseholdAnswers, NookActionGivesTheListingOrTheReason)
{
    // Used when the server gives no readable reason. It contains a curly apostrophe, so the
    // comparison below decodes it as UTF-8.
    const char* fixed = "That didn’t work. Try again.";
    // The reason may be the detail itself or the message inside it, but only as text; a number in
    // either place falls back to the fixed sentence. So does a 200 whose body is an array, since a
    // listing has to be an object.
    const struct {
        ScriptedAnswer answer;
        const char* error; // nullptr: the listing
    } cases[] = {
        {ScriptedAnswer::json(200, R"({"yours":[{"id":"n1"}],"beta":true})"), nullptr},
        {ScriptedAnswer::json(400, R"({"detail":{"message":"Folder not found"}})"), "Folder not found"},
        {ScriptedAnswer::json(400, R"({"detail":"Not allowed."})"), "Not allowed."},
        {ScriptedAnswer::json(400, R"({"detail":5})"), fixed},
        {ScriptedAnswer::json(400, R"({"detail":{"message":5}})"), fixed},
        {ScriptedAnswer::text(502, ""), fixed},
        {ScriptedAnswer::json(200, R"([{"id":"n1"}])"), fixed},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer.body);
        server.once("POST", "/v1/nooks/n1/keep", k.answer);
        const NookActionResult r = run(client->nookAct("n1", "keep", Value{{"keep", true}}));
        // Two bools that differ mean exactly one of error and listing is set, never both and never
        // neither.
        EXPECT_NE(r.error.has_value(), r.listing.has_value());
        if (k.error) {
            EXPECT_EQ(r.error, QString::fromUtf8(k.error));
        } else {
            ASSERT_TRUE(r.listing);
            // The expected body is parsed and dumped again, so both sides have the same formatting
            // and only the content is compared.
            EXPECT_EQ(r.listing->dump(), Value::parse(k.answer.body).dump());
        }
    }
    // An unreachable server gets its own reason instead of the fixed sentence, so the user can
    // tell a lost connection from a refusal.
    pointAtNothing();
    EXPECT_EQ(run(client->nookAct("n1", "add")).error, reachReason(ReachFailure::nothingAnswered));
}

} // namespace
} // namespace oru::test
