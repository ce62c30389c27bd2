/*
 * Checks a client's calls to its home server from both sides: the exact request that goes out, and
 * what the caller gets back for good, refused, malformed or absent answers. A typical test queues
 * an answer with server.once for one method and path, runs the task the client returns to its end,
 * then compares the result or server.lastRequest(). Calls that share an answer rule sit in one
 * table of lambdas and run against one table of answers. The timeout tests instead hold the answer
 * back, wait for the receiving phase and move the clock by hand. Pointing the client at a dead
 * address lasts for the rest of a test, so that step comes after the scripted ones.
 */
#include "client_fixture.h"
#include "engine/detach.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace oru::test {
namespace {

using Phase = ServerTransport::Phase;

// The JSON body as sent, normalised; "" for no body.
std::string sentBody(const RecordedRequest& r)
{
    // Empty text is not a JSON document, so it must not reach the parser. The "" returned here
    // equals normal(nullptr), which means a call expected to send no body fails the comparison if
    // it sends even {}.
    if (r.body.empty())
        return "";
    // Parsing and dumping again drops differences in whitespace, so only the content of the body
    // is compared.
    return Value::parse(r.body).dump();
}

// The expected side of the comparison with sentBody. It goes through the same parse and dump, so
// the literals in the tables may be spaced freely.
std::string normal(const char* json)
{
    // A null pointer means that no body is expected and gives the same "" that sentBody gives for
    // an empty one.
    return json ? Value::parse(json).dump() : "";
}

// Shared base of these tests. pointAtNothing changes the base URL of the one client the test has
// and nothing changes it back, so call it only once the cases that need the scripted server are
// done.
class HouseholdCalls : public ClientTest {
protected:
    // A client whose address answers nothing at all.
    void pointAtNothing() { client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort())); }

    // Fetches the sentence from reachReason instead of repeating it, so the tests check which
    // reason was given and need no change when its wording does.
    static QString nothingAnswered() { return reachReason(ReachFailure::nothingAnswered); }
};

// --- what every method sends
// -----------------------------------------------------------------------------------

struct Sent {
    // Labels the row in a failure message. Calls that appear twice with different arguments need
    // names that tell them apart, as with and without version.
    const char* name;
    // Runs the call to its end with run or await, so the request has been recorded by the time
    // this returns.
    std::function<void()> call;
    const char* method;
    // Path and query as they went over the wire, still percent-encoded, so a mistake in encoding
    // shows up here.
    const char* target;
    const char* body; // nullptr: no body
};

// Pins the wire format row by row. No answer is scripted and the results are dropped, so a row
// says nothing about how a reply is read. Optional arguments have a row without them and one with
// them, because a missing value must leave its key out: postUpdateProgress with a null QString
// sends only stage, and pullModel without a version sends no version key.
TEST_F(HouseholdCalls, EveryMethodSendsItsPathAndBody)
{
    auto& c = *client;
    // Building the table sends nothing; a lambda runs only when the loop below reaches its row.
    // Two rows also cover encoding: the id "d 1/x" becomes d%201%2Fx, one path segment, and the
    // search "a+b" becomes a%2Bb, since a bare plus in a query is often read as a space.
    const std::vector<Sent> cases = {
        {"migrationStatus", [&] { run(c.migrationStatus()); }, "GET", "/v1/migration/status", nullptr},
        {"migrationKnock", [&] { run(c.migrationKnock()); }, "POST", "/v1/migration/knock", nullptr},
        {"migrationComplete", [&] { run(c.migrationComplete()); }, "POST", "/v1/migration/complete", nullptr},
        {"reactivateServer", [&] { run(c.reactivateServer("pw 1")); }, "POST", "/v1/migration/reactivate",
         R"({"password":"pw 1"})"},
        {"runBackup", [&] { run(c.runBackup()); }, "POST", "/v1/backup/run", nullptr},
        {"exportBackup", [&] { run(c.exportBackup("secret")); }, "POST", "/v1/backup/export",
         R"({"passphrase":"secret"})"},
        {"updateStatus", [&] { run(c.updateStatus()); }, "GET", "/v1/admin/update-status", nullptr},
        {"updatePending", [&] { run(c.updatePending()); }, "GET", "/v1/updates/pending", nullptr},
        {"postUpdateProgress without detail", [&] { await(c.postUpdateProgress("checking", QString())); },
         "POST", "/v1/updates/progress", R"({"stage":"checking"})"},
        {"postUpdateProgress with detail",
         [&] { await(c.postUpdateProgress("error", QStringLiteral("disk full"))); }, "POST",
         "/v1/updates/progress", R"({"stage":"error","detail":"disk full"})"},
        {"setBetaUpdates", [&] { run(c.setBetaUpdates(true)); }, "POST", "/v1/admin/update-channel",
         R"({"beta":true})"},
        {"adminHealth", [&] { run(c.adminHealth()); }, "GET", "/v1/admin/health", nullptr},
        {"adminMetrics", [&] { run(c.adminMetrics()); }, "GET", "/v1/admin/metrics", nullptr},
        {"adminHardware", [&] { run(c.adminHardware()); }, "GET", "/v1/admin/hardware", nullptr},
        {"adminDiagnostics", [&] { run(c.adminDiagnostics()); }, "GET", "/v1/admin/diagnostics", nullptr},
        {"adminActivity", [&] { run(c.adminActivity(ActivityQuery{.q = QStringLiteral("a+b")})); }, "GET",
         "/v1/admin/log?limit=60&offset=0&q=a%2Bb", nullptr},
        {"modelInfo", [&] { run(c.modelInfo()); }, "GET", "/v1/admin/model", nullptr},
        {"pullModel without version", [&] { run(c.pullModel(true, "m")); }, "POST", "/v1/admin/model/pull",
         R"({"set_active":true,"tier":"m"})"},
        {"pullModel with version", [&] { run(c.pullModel(false, "m", 2)); }, "POST", "/v1/admin/model/pull",
         R"({"set_active":false,"tier":"m","version":2})"},
        {"modelPullStatus", [&] { run(c.modelPullStatus()); }, "GET", "/v1/admin/model/pull/status", nullptr},
        {"setModelTier without version", [&] { run(c.setModelTier("m", std::nullopt)); }, "POST",
         "/v1/admin/model/set", R"({"tier":"m"})"},
        {"setModelTier with version", [&] { run(c.setModelTier("m", 3)); }, "POST", "/v1/admin/model/set",
         R"({"tier":"m","version":3})"},
        {"removeModel", [&] { run(c.removeModel("m", 3)); }, "POST", "/v1/admin/model/remove",
         R"({"tier":"m","version":3})"},
        {"setDreamMode", [&] { run(c.setDreamMode("off")); }, "POST", "/v1/admin/model/dream-set",
         R"({"mode":"off"})"},
        {"restartRuntime", [&] { run(c.restartRuntime()); }, "POST", "/v1/admin/runtime/restart", nullptr},
        {"listFamilyDevices", [&] { run(c.listFamilyDevices()); }, "GET", "/v1/devices/family", nullptr},
        {"familyContext", [&] { run(c.familyContext()); }, "GET", "/v1/family/context", nullptr},
        {"startPairing", [&] { run(c.startPairing()); }, "POST", "/v1/devices/pair",
         R"({"device_name":"Phone"})"},
        {"deviceStatus", [&] { run(c.deviceStatus("d 1/x")); }, "GET", "/v1/devices/d%201%2Fx", nullptr},
        {"revokeDevice", [&] { run(c.revokeDevice("d1")); }, "DELETE", "/v1/devices/d1", nullptr},
        {"listConnectedFamilies", [&] { run(c.listConnectedFamilies()); }, "GET", "/v1/connections", nullptr},
        {"vpnStatus", [&] { run(c.vpnStatus()); }, "GET", "/v1/vpn/status", nullptr},
        {"privacyStatus", [&] { run(c.privacyStatus()); }, "GET", "/v1/privacy/status", nullptr},
        {"glance", [&] { run(c.glance()); }, "GET", "/v1/glance", nullptr},
        {"adminLog", [&] { run(c.adminLog()); }, "GET", "/v1/admin/log?limit=3", nullptr},
        {"backupStatus", [&] { run(c.backupStatus()); }, "GET", "/v1/backup/status", nullptr},
        {"adminFlags", [&] { run(c.adminFlags()); }, "GET", "/v1/admin/flags", nullptr},
        {"securityReadiness", [&] { run(c.securityReadiness()); }, "GET", "/v1/admin/security-readiness",
         nullptr},
        {"setKeepWarm", [&] { run(c.setKeepWarm(true)); }, "POST", "/v1/admin/model/keep-warm",
         R"({"enabled":true})"},
        {"setStartAtLogin", [&] { run(c.setStartAtLogin(false)); }, "POST", "/v1/admin/start-at-login",
         R"({"enabled":false})"},
        {"setNightlyBackup", [&] { run(c.setNightlyBackup(true)); }, "POST", "/v1/backup/schedule",
         R"({"enabled":true})"},
        {"setUsageCounting", [&] { run(c.setUsageCounting(false)); }, "POST", "/v1/privacy/usage-counting",
         R"({"enabled":false})"},
        {"setOfflineMode", [&] { run(c.setOfflineMode(true)); }, "POST", "/v1/vpn/offline-mode",
         R"({"enabled":true})"},
        {"setRemoteAccess", [&] { run(c.setRemoteAccess(true)); }, "POST", "/v1/vpn/remote-access",
         R"({"enabled":true})"},
        {"setUpdateCheck", [&] { run(c.setUpdateCheck(false)); }, "POST", "/v1/admin/update-check",
         R"({"enabled":false})"},
        {"setDirectConnections", [&] { run(c.setDirectConnections(true)); }, "POST",
         "/v1/vpn/direct-connections", R"({"enabled":true})"},
        {"acceptPrivacy without counting", [&] { run(c.acceptPrivacy(3)); }, "POST", "/v1/privacy/accept",
         R"({"version":3})"},
        {"acceptPrivacy with counting", [&] { run(c.acceptPrivacy(3, false)); }, "POST", "/v1/privacy/accept",
         R"({"version":3,"usage_counting":false})"},
        {"turnSafetyCheckOn", [&] { run(c.turnSafetyCheckOn()); }, "POST", "/v1/admin/safety-check", nullptr},
        {"nooks", [&] { run(c.nooks()); }, "GET", "/v1/nooks", nullptr},
        {"nookIcon", [&] { run(c.nookIcon("n1")); }, "GET", "/v1/nooks/n1/icon", nullptr},
        {"nookAct add", [&] { run(c.nookAct("n1", "add")); }, "POST", "/v1/nooks/n1/add", nullptr},
        {"nookAct folders",
         [&] {
             // The inner braces are one key and its value, which makes the object {"path":"/home/a
             // b"}. The space stays as it is because it travels in the body and not in the URL.
             run(c.nookAct("n1", "folders", Value{{"path", "/home/a b"}}));
         },
         "POST", "/v1/nooks/n1/folders", R"({"path":"/home/a b"})"},
        {"nookAct relink",
         [&] {
             // nookFolderAction supplies the tail folders/f1/relink, whose slashes must stay
             // separators. nookAct therefore may not encode its action the way it encodes the nook
             // id.
             run(c.nookAct("n1", nookFolderAction("f1", "relink"), Value{{"path", "/p"}}));
         },
         "POST", "/v1/nooks/n1/folders/f1/relink", R"({"path":"/p"})"},
        {"nookAct access",
         [&] {
             run(c.nookAct("n1", "access", Value{{"user_id", "u1"}, {"on", true}}));
         },
         "POST", "/v1/nooks/n1/access", R"({"user_id":"u1","on":true})"},
        {"nookAct keep",
         [&] {
             // A false value still has to be sent as "keep":false; leaving the key out would be a
             // different request.
             run(c.nookAct("n1", "keep", Value{{"keep", false}}));
         },
         "POST", "/v1/nooks/n1/keep", R"({"keep":false})"},
    };
    for (const Sent& s : cases) {
        SCOPED_TRACE(s.name);
        // Taken anew for each row, because the server keeps counting over the whole table.
        const size_t before = server.requestCount();
        s.call();
        // Exactly one more request: none would leave lastRequest() showing the previous row's, and
        // two would mean that the call was repeated. The assert ends the test, since the checks
        // below would then look at the wrong request.
        ASSERT_EQ(server.requestCount(), before + 1);
        const RecordedRequest r = server.lastRequest();
        EXPECT_EQ(r.method, s.method);
        EXPECT_EQ(r.target, s.target);
        EXPECT_EQ(sentBody(r), normal(s.body));
        // Only rows with a body are held to a content type. Requests without one may carry any or
        // none.
        if (s.body) {
            EXPECT_EQ(r.header("content-type"), "application/json");
        }
    }
}

// --- hostile ids
// ------------------------------------------------------------------------------------------------

TEST_F(HouseholdCalls, HostileIdsStayInOneSegment)
{
    // Each id is paired with the one path segment it must become. The percent sign is encoded too,
    // so "%2e%2e" turns into "%252e%252e" and decodes back to the same text and not to two dots.
    // The curly apostrophe is U+2019, three bytes in UTF-8, hence %E2%80%99.
    const struct {
        const char* id;
        const char* segment;
    } ids[] = {
        {"../admin/shutdown", "..%2Fadmin%2Fshutdown"},
        {"x?token=1", "x%3Ftoken%3D1"},
        {"x#frag", "x%23frag"},
        {"a b+c", "a%20b%2Bc"},
        {"%2e%2e", "%252e%252e"},
        {"Vov’s", "Vov%E2%80%99s"},
    };
    for (const auto& i : ids) {
        SCOPED_TRACE(i.id);
        // The literals are UTF-8, and the last one is not plain ASCII, so the conversion is
        // spelled out.
        const QString id = QString::fromUtf8(i.id);
        const std::string seg = i.segment;
        run(client->deviceStatus(id));
        EXPECT_EQ(server.lastRequest().target, "/v1/devices/" + seg);
        run(client->revokeDevice(id));
        EXPECT_EQ(server.lastRequest().target, "/v1/devices/" + seg);
        run(client->nookIcon(id));
        EXPECT_EQ(server.lastRequest().target, "/v1/nooks/" + seg + "/icon");
        // The id is used twice, as the nook and as the folder inside the action. Both must be
        // encoded exactly once: if nookAct encoded the finished action again, the %2F from the
        // first id would arrive as %252F in the folder's place.
        run(client->nookAct(id, nookFolderAction(id, "remove")));
        EXPECT_EQ(server.lastRequest().target, "/v1/nooks/" + seg + "/folders/" + seg + "/remove");
    }
}

// Percent-encoding cannot help with these three ids. An empty one leaves no segment at all, and
// dots are unreserved characters, so "." and ".." remain path steps that URL handling may resolve
// away. Such a call has to fail before anything is sent, in the form its result type allows: a
// false value or an error sentence.
TEST_F(HouseholdCalls, IdsThatCannotBeASegmentSendNothing)
{
    for (const char* id : {"", ".", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(run(client->deviceStatus(id)));
        EXPECT_FALSE(run(client->revokeDevice(id)));
        EXPECT_FALSE(run(client->nookIcon(id)));
        EXPECT_EQ(run(client->nookAct(id, "add")).error, "That didn’t work. Try again.");
        // Here the nook id is fine and the folder id is not. The bad id goes in through
        // nookFolderAction, and nookAct has to report it with the same sentence as a bad nook id.
        EXPECT_EQ(run(client->nookAct("n1", nookFolderAction(id, "relink"))).error,
                  "That didn’t work. Try again.");
    }
    // Covers all fifteen calls, five for each of three ids. Without it, a request that was sent
    // and refused could pass for one that was never sent.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HouseholdCalls, ActivityQueryValuesAreEncodedByUs)
{
    // The fields follow the order in which the struct declares them, as designated initializers
    // must. The query string has its own fixed order: limit, offset, since, type, actor, q.
    const ActivityQuery query{.actor = QStringLiteral("Ada & Co"),
                              .limit = 60,
                              .offset = 60,
                              .q = QStringLiteral("  c++ 100% =? #tag "),
                              .since = QStringLiteral("2026-03-14T09:30:00+01:00"),
                              .type = QStringLiteral("chat")};
    run(client->adminActivity(query));
    // The search text loses its outer spaces and keeps the inner ones, so "  c++ 100% =? #tag " is
    // sent as c%2B%2B%20100%25%20%3D%3F%20%23tag. The plus in the time zone matters as well: read
    // as a space, +01:00 would no longer be a valid offset. An unencoded & in the actor would
    // start a new parameter.
    EXPECT_EQ(server.lastRequest().target,
              "/v1/admin/log?limit=60&offset=60&since=2026-03-14T09%3A30%3A00%2B01%3A00"
              "&type=chat&actor=Ada%20%26%20Co&q=c%2B%2B%20100%25%20%3D%3F%20%23tag");
}

// --- map reads
// ----------------------------------------------------------------------------------------------------

TEST_F(HouseholdCalls, MapReadsGiveTheObjectOrAnEmptyMap)
{
    auto& c = *client;
    // The table holds functions that make a task and not the tasks themselves, because a task is
    // used up by one run and every read is run once per answer and once more against the dead
    // address.
    const std::vector<std::tuple<const char*, const char*, std::function<QCoro::Task<Value>()>>> reads = {
        {"GET", "/v1/migration/status", [&] { return c.migrationStatus(); }},
        {"GET", "/v1/admin/update-status", [&] { return c.updateStatus(); }},
        {"GET", "/v1/admin/health", [&] { return c.adminHealth(); }},
        {"GET", "/v1/admin/metrics", [&] { return c.adminMetrics(); }},
        {"GET", "/v1/admin/hardware", [&] { return c.adminHardware(); }},
        {"GET", "/v1/admin/model/pull/status", [&] { return c.modelPullStatus(); }},
        {"GET", "/v1/backup/status", [&] { return c.backupStatus(); }},
        {"POST", "/v1/admin/model/pull", [&] { return c.pullModel(true, "m"); }},
        {"POST", "/v1/admin/model/dream-set", [&] { return c.setDreamMode("auto"); }},
    };
    // An answer is taken only if it has status 200, is declared as JSON, parses, and holds an
    // object. Each refused row breaks one of these conditions.
    const struct {
        ScriptedAnswer answer;
        bool taken;
    } answers[] = {
        {ScriptedAnswer::json(200, R"({"a":[1,{"b":null}]})"), true},
        {ScriptedAnswer::json(404, R"({"a":1})"), false},
        {ScriptedAnswer::json(200, R"([1,2])"), false},
        {ScriptedAnswer::text(200, R"({"a":1})"), false}, // not said to be JSON
        {ScriptedAnswer::json(200, "not json"), false},
    };
    for (const auto& [method, path, read] : reads) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(path) + " " + std::to_string(a.answer.status) + " " + a.answer.body);
            // Must be queued before the call below, and under the row's own method, since two of
            // these reads are POST requests.
            server.once(method, path, a.answer);
            const Value got = run(read());
            // Nothing is thrown for a refused answer; the caller sees {}. A failed read therefore
            // looks the same as an empty object from the server.
            EXPECT_EQ(got.dump(), a.taken ? Value::parse(a.answer.body).dump() : "{}");
        }
    }
    pointAtNothing();
    // With no server behind the address, the reads still end with the same empty map.
    for (const auto& [method, path, read] : reads)
        EXPECT_EQ(run(read()).dump(), "{}") << path;
}

TEST_F(HouseholdCalls, OptionalReadsGiveNothingWithoutAnObject)
{
    auto& c = *client;
    // These reads return an optional, so unlike the map reads they can tell "no usable answer"
    // from "an empty object".
    const std::vector<std::pair<const char*, std::function<QCoro::Task<std::optional<Value>>()>>> reads = {
        {"/v1/admin/diagnostics", [&] { return c.adminDiagnostics(); }},
        {"/v1/glance", [&] { return c.glance(); }},
        {"/v1/admin/flags", [&] { return c.adminFlags(); }},
        {"/v1/nooks", [&] { return c.nooks(); }},
    };
    for (const auto& [path, read] : reads) {
        SCOPED_TRACE(path);
        server.once("GET", path, ScriptedAnswer::json(200, R"({"home_code":true,"yours":[]})"));
        const auto got = run(read());
        // An assert and not an expect, because the next check dereferences the value.
        ASSERT_TRUE(got);
        EXPECT_EQ(got->dump(), R"({"home_code":true,"yours":[]})");
        server.once("GET", path, ScriptedAnswer::json(404, R"({"home_code":true})"));
        EXPECT_FALSE(run(read()));
        server.once("GET", path, ScriptedAnswer::json(200, R"([{}])"));
        // A list is refused even though it holds an object.
        EXPECT_FALSE(run(read()));
        server.once("GET", path, ScriptedAnswer::json(200, R"({})"));
        // An empty object is still an answer, so the optional must hold a value here.
        ASSERT_TRUE(run(read()));
    }
    pointAtNothing();
    for (const auto& [path, read] : reads)
        EXPECT_FALSE(run(read())) << path;
}

// --- flag writes
// ---------------------------------------------------------------------------------------------------

TEST_F(HouseholdCalls, FlagWritesAreTrueExactlyOn200)
{
    auto& c = *client;
    // For these ten calls the status alone decides. revokeDevice is the only one that sends
    // DELETE, so the method is part of the row.
    const std::vector<std::tuple<const char*, const char*, std::function<QCoro::Task<bool>()>>> writes = {
        {"POST", "/v1/admin/model/keep-warm", [&] { return c.setKeepWarm(true); }},
        {"POST", "/v1/admin/start-at-login", [&] { return c.setStartAtLogin(true); }},
        {"POST", "/v1/backup/schedule", [&] { return c.setNightlyBackup(true); }},
        {"POST", "/v1/privacy/usage-counting", [&] { return c.setUsageCounting(true); }},
        {"POST", "/v1/vpn/offline-mode", [&] { return c.setOfflineMode(true); }},
        {"POST", "/v1/vpn/remote-access", [&] { return c.setRemoteAccess(true); }},
        {"POST", "/v1/admin/update-check", [&] { return c.setUpdateCheck(true); }},
        {"POST", "/v1/vpn/direct-connections", [&] { return c.setDirectConnections(true); }},
        {"POST", "/v1/migration/complete", [&] { return c.migrationComplete(); }},
        {"DELETE", "/v1/devices/d1", [&] { return c.revokeDevice("d1"); }},
    };
    // The first answer says "ok":false in its body and still counts as success, because the body
    // is not consulted. At the other end, 201 and 204 are success codes in HTTP but false here:
    // only 200 will do.
    const std::pair<ScriptedAnswer, bool> answers[] = {
        {ScriptedAnswer::json(200, R"({"detail":"failed","ok":false})"), true},
        {ScriptedAnswer::text(200, ""), true},
        {ScriptedAnswer::json(201, "{}"), false},
        {ScriptedAnswer::text(204, ""), false},
        {ScriptedAnswer::json(500, "{}"), false},
    };
    for (const auto& [method, path, write] : writes) {
        for (const auto& [answer, expected] : answers) {
            SCOPED_TRACE(std::string(path) + " " + std::to_string(answer.status));
            server.once(method, path, answer);
            EXPECT_EQ(run(write()), expected);
        }
    }
    pointAtNothing();
    // No answer at all is false too, so the caller cannot tell it from a refusal.
    for (const auto& [method, path, write] : writes)
        EXPECT_FALSE(run(write())) << path;
}

TEST_F(HouseholdCalls, OkWritesNeedOkExactlyTrue)
{
    auto& c = *client;
    // These two calls judge the body as well as the status, so they are kept apart from the flag
    // writes above.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<bool>()>>> writes = {
        {"/v1/admin/runtime/restart", [&] { return c.restartRuntime(); }},
        {"/v1/admin/safety-check", [&] { return c.turnSafetyCheckOn(); }},
    };
    // Both conditions must hold: status 200 and an "ok" that is the JSON value true. The string
    // "yes" does not pass, and neither does a true that comes with a 500.
    const std::pair<ScriptedAnswer, bool> answers[] = {
        {ScriptedAnswer::json(200, R"({"ok":true})"), true},
        {ScriptedAnswer::json(200, R"({"ok":"yes"})"), false},
        {ScriptedAnswer::json(200, R"({})"), false},
        {ScriptedAnswer::json(200, R"([true])"), false},
        {ScriptedAnswer::json(500, R"({"ok":true})"), false},
    };
    for (const auto& [path, write] : writes) {
        for (const auto& [answer, expected] : answers) {
            // Four of the five answers share status 200, so the body tells the rows apart.
            SCOPED_TRACE(std::string(path) + " " + answer.body);
            server.once("POST", path, answer);
            EXPECT_EQ(run(write()), expected);
        }
    }
}

// --- text and result writes
// ------------------------------------------------------------------------------------------

TEST_F(HouseholdCalls, TextWritesGiveNothingOrTheSentence)
{
    auto& c = *client;
    // For these writes an empty optional means success, and a value is the sentence to show. fixed
    // is the fallback for a refusal without a usable detail. One sentence has a straight
    // apostrophe and the other a curly one, and the comparison is exact.
    const struct {
        const char* path;
        std::function<QCoro::Task<std::optional<QString>>()> write;
        const char* fixed;
    } writes[] = {
        {"/v1/privacy/accept", [&] { return c.acceptPrivacy(3); },
         "Couldn't save your choices. Try again in a moment."},
        {"/v1/admin/update-channel", [&] { return c.setBetaUpdates(false); },
         "Couldn’t save. Try again in a moment."},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.path);
        server.once("POST", w.path, ScriptedAnswer::json(200, R"({"detail":"ignored"})"));
        // The detail in a 200 answer must not surface, since a returned sentence would mean that
        // the save failed.
        EXPECT_FALSE(run(w.write()));
        server.once("POST", w.path, ScriptedAnswer::json(409, R"({"detail":"Notice changed"})"));
        // A detail that is a plain string is passed on word for word.
        EXPECT_EQ(run(w.write()), "Notice changed");
        server.once("POST", w.path, ScriptedAnswer::json(409, R"({"detail":{"message":"x"}})"));
        // Here detail is an object. Its inner message is not dug out; the call falls back to its
        // own sentence.
        EXPECT_EQ(run(w.write()), QString::fromUtf8(w.fixed));
        server.once("POST", w.path, ScriptedAnswer::text(400, ""));
        EXPECT_EQ(run(w.write()), QString::fromUtf8(w.fixed));
    }
    pointAtNothing();
    // When nothing answered, the reason is about reaching the server, and the call's own sentence
    // is not used.
    for (const auto& w : writes)
        EXPECT_EQ(run(w.write()), nothingAnswered()) << w.path;
}

TEST_F(HouseholdCalls, RunBackupAndReactivateAreResultWrites)
{
    // The two calls judge success differently. runBackup takes a 200 with any body and gives its
    // own sentence, so "whatever" is never shown. reactivateServer reads the body: "ok":false
    // fails despite the 200 and gives the detail, while a message sent along with "ok":true
    // replaces the default one. A detail that is a number, like 7, is not a sentence and leads to
    // the fallback.
    const struct {
        const char* path;
        ScriptedAnswer answer;
        bool ok;
        const char* message;
    } cases[] = {
        {"/v1/backup/run", ScriptedAnswer::text(200, "whatever"), true, "Backup complete."},
        {"/v1/backup/run", ScriptedAnswer::json(409, R"({"detail":"A backup is running."})"), false,
         "A backup is running."},
        {"/v1/backup/run", ScriptedAnswer::json(500, R"({"detail":7})"), false, "Couldn't back up just now."},
        {"/v1/migration/reactivate", ScriptedAnswer::json(200, R"({"ok":true})"), true,
         "This Mac is the active server again."},
        {"/v1/migration/reactivate", ScriptedAnswer::json(200, R"({"ok":true,"message":"Back."})"), true,
         "Back."},
        {"/v1/migration/reactivate", ScriptedAnswer::json(200, R"({"ok":false,"detail":"Wrong password."})"),
         false, "Wrong password."},
        {"/v1/migration/reactivate", ScriptedAnswer::text(403, "no"), false, "That didn't work. Try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.answer.body);
        server.once("POST", c.path, c.answer);
        // The path is a plain char pointer, so it is made a std::string first; comparing pointers
        // would compare addresses and not text.
        const MessageResult result = std::string(c.path) == "/v1/backup/run"
                                         ? run(client->runBackup())
                                         : run(client->reactivateServer("pw"));
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(text(result.message), c.message);
    }
    pointAtNothing();
    EXPECT_EQ(run(client->runBackup()).message, nothingAnswered());
    EXPECT_EQ(run(client->reactivateServer("pw")).message, nothingAnswered());
}

// --- migration and updates
// -------------------------------------------------------------------------------------------

TEST_F(HouseholdCalls, KnockGivesTheAnswerOrUnreachable)
{
    // A 200 answer is handed on unchanged.
    server.once("POST", "/v1/migration/knock", ScriptedAnswer::json(200, R"({"outcome":"standdown_sent"})"));
    EXPECT_EQ(run(client->migrationKnock()).dump(), R"({"outcome":"standdown_sent"})");
    // The outcome in a 500 answer must not be believed. "self" is dropped and replaced with
    // "unreachable", the same result as for a dead address, so the caller can read outcome in
    // every case.
    server.once("POST", "/v1/migration/knock", ScriptedAnswer::json(500, R"({"outcome":"self"})"));
    EXPECT_EQ(run(client->migrationKnock()).dump(), R"({"outcome":"unreachable"})");
    pointAtNothing();
    EXPECT_EQ(run(client->migrationKnock()).dump(), R"({"outcome":"unreachable"})");
}

TEST_F(HouseholdCalls, PendingUpdateFromServerOrDefault)
{
    server.once("GET", "/v1/updates/pending", ScriptedAnswer::json(200, R"({"pending":true})"));
    const PendingUpdate got = run(client->updatePending());
    EXPECT_TRUE(got.fromServer);
    EXPECT_TRUE(got.pending);
    // The body is well formed and says pending, but the status is 503, so the caller gets the
    // default. fromServer is what tells that default from a real answer.
    server.once("GET", "/v1/updates/pending", ScriptedAnswer::json(503, R"({"pending":true})"));
    EXPECT_FALSE(run(client->updatePending()).fromServer);
    // A 200 answer with a field of the wrong type is treated more strictly than a refusal: the
    // string "7" raises OruFormatError and does not fall back to the default.
    server.once("GET", "/v1/updates/pending", ScriptedAnswer::json(200, R"({"terms_gate_build":"7"})"));
    EXPECT_TRUE(thrownBy<OruFormatError>(client->updatePending()));
}

TEST_F(HouseholdCalls, UpdateProgressIgnoresEveryOutcome)
{
    // Progress reports have no failure for the caller to handle. A 500 and a dead address both end
    // the same way, so a lost report cannot stop the update that sends it.
    server.once("POST", "/v1/updates/progress", ScriptedAnswer::json(500, "{}"));
    EXPECT_TRUE(await(client->postUpdateProgress("installing")));
    pointAtNothing();
    EXPECT_TRUE(await(client->postUpdateProgress("installing")));
}

// --- backups: export and restore
// -------------------------------------------------------------------------------------

TEST_F(HouseholdCalls, ExportGivesTheBytesOrTheReason)
{
    // The length is given because the data contains a zero byte. Built from the bare pointer, the
    // array would end after the first eight bytes and the test would miss a client that cuts
    // binary data at a zero.
    const QByteArray file("ORUBKP1\n\x00\xff{\"detail\":1}", 20);
    const char* fixed = "Couldn't create the backup. Check your password and try again.";
    // A null message stands for the away-access reason, which the loop looks up. The long bodies
    // are joined from three pieces, an opening that ends inside the pad string, the run of x, and
    // the closing quote and brace, so they are valid JSON and only their size or declared type can
    // keep them from being read.
    const struct {
        ScriptedAnswer answer;
        bool ok;
        const char* message;
    } cases[] = {
        {ScriptedAnswer{200, file.toStdString(), "application/octet-stream", {}, {}, false}, true, "ok"},
        // Nothing to save is no backup: never a 0-byte file called a backup.
        {ScriptedAnswer{200, "", "application/octet-stream", {}, {}, false}, false, fixed},
        {ScriptedAnswer::json(403, R"({"detail":"That password doesn't match."})"), false,
         "That password doesn't match."},
        {ScriptedAnswer{403, R"({"detail":"As bytes."})", "application/octet-stream", {}, {}, false}, false,
         "As bytes."},
        {ScriptedAnswer::text(500, "Internal Server Error"), false, fixed},
        {ScriptedAnswer::json(403, R"({"detail":{"message":"x"}})"), false, fixed},
        {ScriptedAnswer{403, "{\"detail\":\"bad \xff byte\"}", "application/json", {}, {}, false}, false,
         fixed},
        // A refusal that says JSON is read by the transport, a long one off the thread that asked.
        {ScriptedAnswer::json(403, R"({"detail":"Long.","pad":")" + std::string(70 * 1024, 'x') + R"("})"),
         false, "Long."},
        // Not said to be JSON and too long to be a reason: not read on the thread that asked.
        {ScriptedAnswer{403,
                        R"({"detail":"Long bytes.","pad":")" + std::string(70 * 1024, 'x') + R"("})",
                        "application/octet-stream",
                        {},
                        {},
                        false},
         false, fixed},
        // Past what any JSON answer may hold: not read at all.
        {ScriptedAnswer::json(403,
                              R"({"detail":"Huge.","pad":")" + std::string(9 * 1024 * 1024, 'x') + R"("})"),
         false, fixed},
        // Away access off, however long its answer: the reason every call gives for it.
        {ScriptedAnswer::json(403,
                              R"({"away_access_off":true,"pad":")" + std::string(70 * 1024, 'x') + R"("})"),
         false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "away access off");
        server.once("POST", "/v1/backup/export", c.answer);
        const ExportResult result = run(client->exportBackup("pw"));
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.message,
                  c.message ? QString::fromUtf8(c.message) : reachReason(ReachFailure::awayOff, false));
        if (c.ok) {
            // Byte for byte, including the zero and the 0xff, which any detour through text could
            // damage.
            EXPECT_EQ(result.bytes, file);
        } else {
            // A refusal must carry no bytes at all, so a caller cannot save an error body as if it
            // were a backup.
            EXPECT_FALSE(result.bytes);
        }
    }
    pointAtNothing();
    const ExportResult unreachable = run(client->exportBackup("pw"));
    EXPECT_FALSE(unreachable.ok);
    EXPECT_EQ(unreachable.message, nothingAnswered());
}

// Adds a temporary directory to the fixture. Every test gets its own object and so its own
// directory, which is why several tests can reuse a name such as b.obx.
class Restore : public HouseholdCalls {
protected:
    // Creates a real file for the client to open and returns its full path. A failed open is
    // reported with EXPECT, because the ASSERT macros return without a value and do not compile in
    // a function that returns one.
    QString writeBackup(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        // Local on purpose: leaving the function closes the file and flushes it, so the client
        // finds all the bytes when it opens the path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // Deletes itself and its contents when the test object goes away.
    QTemporaryDir dir;
};

TEST_F(Restore, StreamsTheFileAsMultipart)
{
    // Made to trip a careless upload: 256 KiB of zero bytes, then text that looks like a part
    // boundary with a header, then a byte that is not valid UTF-8. The content has to arrive as
    // one part, unchanged.
    QByteArray content("ORUBKP1\n", 8);
    content.append(QByteArray(256 * 1024, '\x00'))
        .append("\r\n--x\r\nContent-Disposition: form-data\r\n\xff");
    const QString path = writeBackup(QStringLiteral("my \"family\".obx"), content);
    server.once(
        "POST", "/v1/backup/restore",
        ScriptedAnswer::json(200, R"({"restored":true,"created_at":"2026-03-01T02:00:00Z","extra":1})"));

    const OruRestoreResult result = run(client->restoreBackup("pass phrase ü", path));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Restore complete.");
    EXPECT_EQ(result.createdAt, "2026-03-01T02:00:00Z");

    const RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.target, "/v1/backup/restore");
    // rfind with position 0 tests for a prefix. The boundary itself is not compared, as it is for
    // the client to choose.
    EXPECT_EQ(r.header("content-type").rfind("multipart/form-data; boundary=", 0), 0u)
        << r.header("content-type");
    ASSERT_EQ(r.files.size(), 2u);
    const RecordedFile* archive = nullptr;
    const RecordedFile* passphrase = nullptr;
    // Sorts the parts by name without relying on their order. Whatever is not "archive" lands in
    // passphrase, so the name is checked below; if both were called "archive", passphrase would
    // stay null and the assert would stop the test.
    for (const RecordedFile& f : r.files)
        (f.name == "archive" ? archive : passphrase) = &f;
    ASSERT_TRUE(archive && passphrase);
    EXPECT_EQ(archive->filename, "my %22family%22.obx"); // the quote cannot end the header's value
    EXPECT_EQ(archive->contentType, "application/octet-stream");
    EXPECT_EQ(archive->content, content.toStdString());
    EXPECT_EQ(passphrase->name, "passphrase");
    // No filename means that the passphrase travels as an ordinary form field and not as a second
    // file.
    EXPECT_EQ(passphrase->filename, "");
    EXPECT_EQ(passphrase->content, "pass phrase ü");
}

TEST_F(Restore, AFileNameCannotEndItsValueOrAddHeaders)
{
    // Quotes, a backslash before the closing quote, and a line break that would start a header or a part.
    const QString name = QStringLiteral("home \"x\".obx\r\nX-Extra: 1\r\n\r\n--b\\");
    // The name has to stay free of slashes, or writeBackup would look for a directory that does
    // not exist. Line breaks, quotes and backslashes are legal in file names on Unix-like systems.
    const QString path = writeBackup(name, "ORUBKP1\n");
    server.once("POST", "/v1/backup/restore", ScriptedAnswer::json(200, R"({"restored":true})"));

    EXPECT_TRUE(run(client->restoreBackup("pw", path)).ok);
    const RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.header("x-extra"), "");
    ASSERT_EQ(r.files.size(), 2u);
    for (const RecordedFile& f : r.files) {
        if (f.name == "archive") {
            // Quotes become %22 and the final backslash %5C, while the line breaks are removed
            // outright. What would have been a header and a boundary is left as harmless text
            // inside the one value.
            EXPECT_EQ(f.filename, "home %22x%22.obxX-Extra: 1--b%5C");
        } else {
            EXPECT_EQ(f.content, "pw");
        }
    }
}

TEST_F(Restore, Answers)
{
    const QString path = writeBackup(QStringLiteral("b.obx"), "data");
    const char* fixed = "The restore didn't finish. Check the file and try again.";
    // Success needs "restored" to be the JSON value true; the string "true" fails even with a 200.
    // A refusal shows its detail only if that is a string, so the list in the fourth row gives the
    // fixed sentence.
    const struct {
        ScriptedAnswer answer;
        bool ok;
        const char* message;
    } cases[] = {
        {ScriptedAnswer::json(200, R"({"restored":true,"message":"All back."})"), true, "All back."},
        {ScriptedAnswer::json(200, R"({"restored":"true"})"), false, fixed},
        {ScriptedAnswer::json(400, R"({"detail":"Wrong passphrase."})"), false, "Wrong passphrase."},
        {ScriptedAnswer::json(400, R"({"detail":["x"]})"), false, fixed},
        {ScriptedAnswer::text(502, "Bad gateway"), false, fixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        server.once("POST", "/v1/backup/restore", c.answer);
        const OruRestoreResult result = run(client->restoreBackup("pw", path));
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(text(result.message), c.message);
        // Only failures are checked: a restore that did not happen must not report a creation
        // time. For a successful one this passes whatever createdAt holds.
        EXPECT_FALSE(result.ok ? false : result.createdAt.has_value());
    }
}

TEST_F(Restore, AnUnreadableFileSendsNothing)
{
    const char* sentence = "Oru couldn't read that file. Check that it is still there and try again.";
    // Three ways to be unreadable: a file that does not exist, a directory, and an empty path. All
    // give the same sentence.
    for (const QString& path : {dir.filePath(QStringLiteral("missing.obx")), dir.path(), QString()}) {
        SCOPED_TRACE(path.toStdString());
        const OruRestoreResult result = run(client->restoreBackup("pw", path));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(text(result.message), sentence);
    }
    // The file has to be found unreadable before the request starts, or the server would see a
    // restore with no archive.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Restore, ASlowServerMayStillBeFinishing)
{
    const QString path = writeBackup(QStringLiteral("b.obx"), "data");
    // The true at the end makes the server hold this answer back, so the client is left waiting
    // although the restore would have succeeded.
    server.once("POST", "/v1/backup/restore",
                ScriptedAnswer{200, R"({"restored":true})", "application/json", {}, {}, true});
    // The task is kept and not run at once, because run would wait for its end and the clock could
    // not be moved in between.
    auto pending = client->restoreBackup("pw", path);
    // The clock may move only after the upload is done and the client is waiting for the answer;
    // moved earlier, it would not measure the receive timeout.
    ASSERT_TRUE(waitForPhase(Phase::receiving));
    // One second short of the limit the call must still be waiting, and the next second must end
    // it. Testing both sides pins the exact length, and no real time has to pass.
    clock.advance(timings.restoreReceiveTimeout - std::chrono::seconds(1));
    EXPECT_FALSE(pending.isReady());
    clock.advance(std::chrono::seconds(1));
    const OruRestoreResult result = run(std::move(pending));
    EXPECT_FALSE(result.ok);
    // By now the server has the whole upload, so silence does not prove failure. The sentence says
    // so and tells the user how to find out, where the usual "didn't finish" text would be
    // misleading.
    EXPECT_EQ(result.message,
              "The restore is taking longer than expected. Oru Server may still be finishing it. "
              "Wait a minute, then quit and reopen Oru Server: if it asks you to log in, the "
              "restore finished.");
}

// --- how long each call waits
// -----------------------------------------------------------------------------------------

TEST_F(HouseholdCalls, LongCallsWaitLongerForTheAnswer)
{
    auto& c = *client;
    using std::chrono::seconds;
    const struct {
        const char* path;
        // Detached because the call must stay in flight while the test moves the clock; run would
        // block on an answer that is being held back.
        std::function<void()> start;
        // How long the client waits for an answer once the request is sent. For the export row the
        // clock moves 299 seconds, with the call still open, and then one more to reach 300.
        seconds waits;
    } cases[] = {
        {"/v1/backup/export", [&] { oru::detach(c.exportBackup("pw"), "test"); }, seconds(300)},
        {"/v1/backup/run", [&] { oru::detach(c.runBackup(), "test"); }, seconds(300)},
        {"/v1/migration/knock", [&] { oru::detach(c.migrationKnock(), "test"); }, seconds(60)},
        {"/v1/admin/runtime/restart", [&] { oru::detach(c.restartRuntime(), "test"); }, seconds(60)},
        {"/v1/vpn/offline-mode", [&] { oru::detach(c.setOfflineMode(false), "test"); }, seconds(60)},
        {"/v1/nooks/n1/add", [&] { oru::detach(c.nookAct("n1", "add"), "test"); }, seconds(90)},
        {"/v1/vpn/remote-access", [&] { oru::detach(c.setRemoteAccess(false), "test"); }, seconds(30)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        // A server of its own per call: a held answer is let go for good.
        ScriptedHttpServer slow;
        slow.once("POST", k.path, ScriptedAnswer{200, "{}", "application/json", {}, {}, true});
        // Done again for each row, since the server from the previous one is gone by then.
        client->setBaseUrl(slow.baseUrl());
        k.start();
        ASSERT_TRUE(waitForPhase(Phase::receiving));
        clock.advance(k.waits - seconds(1));
        // One entry means that the request is still in flight just before its limit.
        EXPECT_EQ(client->transport().phases().size(), 1) << "gave up too early";
        clock.advance(seconds(1));
        // The 5000 milliseconds are real time, unlike the clock above. The client needs the event
        // loop to run before it can act on the timeout, so the list may not be empty the moment
        // the clock moves.
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->transport().phases().isEmpty(); }, 5000))
            << "still waiting";
        // Lets the held answer go before slow is destroyed at the end of this pass.
        slow.release();
    }
}

} // namespace
} // namespace oru::test
