/*
 * Runs the client's account, onboarding, photo, launch proof and admin calls against a scripted
 * server and checks both what the client makes of an answer and what it sent. A test scripts a
 * route with on or onAny, drives the returned task with run, or with thrownBy where an exception
 * is expected, and may then read lastRequest. Scripting a route again replaces its earlier answer,
 * so each script must come before the call it is meant for. Failures take different shapes:
 * account lists, onboarding status and admin creation throw, while the other calls report an empty
 * value, false or an error sentence.
 */
#include "client_fixture.h"

namespace oru::test {
namespace {

// Adds nothing of its own: the client, server, clock, timings and token used below come from
// ClientTest.
class Accounts : public ClientTest {};

TEST_F(Accounts, LoginUsersAreReadInTheServersOrderWithTheirDefaults)
{
    // The second account has 1 and "yes" where booleans belong and the third has no fields at all,
    // so one answer covers good values, wrongly typed flags and defaults.
    server.on("GET", "/v1/auth/users", ScriptedAnswer::json(200, R"({"users":[
        {"id":"u1","name":"  Ann Lee  ","role":"admin","has_login":true,"has_recovery":false,
         "login_avatar":"data:image/png;base64,AA","has_photo":true},
        {"id":"u2","has_login":1,"has_recovery":1,"has_photo":"yes"},
        {}]})"));
    const QList<LoginUser> users = run(client->listLoginUsers());
    ASSERT_EQ(users.size(), 3);
    EXPECT_EQ(text(users[0].id), "u1");
    EXPECT_EQ(text(users[0].role), "admin");
    EXPECT_TRUE(users[0].hasLogin);
    EXPECT_EQ(users[0].hasRecovery, false);
    EXPECT_EQ(users[0].loginAvatar, QStringLiteral("data:image/png;base64,AA"));
    EXPECT_TRUE(users[0].hasPhoto);
    EXPECT_EQ(text(users[0].firstName()), "Ann");

    // A missing role reads as adult and a missing name as empty text; neither makes the list fail.
    EXPECT_EQ(text(users[1].role), "adult");
    EXPECT_FALSE(users[1].hasLogin) << "1 is not true";
    EXPECT_FALSE(users[1].hasRecovery) << "1 is not a bool";
    // Without login_avatar there is no value at all, which callers can tell apart from an empty
    // string.
    EXPECT_FALSE(users[1].loginAvatar);
    EXPECT_FALSE(users[1].hasPhoto);
    EXPECT_EQ(text(users[1].name), "");

    EXPECT_EQ(text(users[2].id), "");
    EXPECT_EQ(text(users[2].firstName()), "");
}

TEST_F(Accounts, FirstNameIsTheFirstWordOfTheTrimmedName)
{
    LoginUser user;
    // Outer blanks must go before the name is split: "  Ann   Lee " would otherwise begin with an
    // empty word. A name of blanks alone gives empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"  Ann   Lee ", "Ann"}, {"Ann", "Ann"}, {"   ", ""}, {"", ""}};
    for (const auto& [name, first] : cases) {
        user.name = QString::fromUtf8(name);
        EXPECT_EQ(text(user.firstName()), first) << name;
    }
}

TEST_F(Accounts, AnAccountsAnswerWithoutAListThrowsTheLoadSentence)
{
    // Both status and shape count: no list, an object in the list's place, a good body under
    // status 500, and an array at the top level.
    const std::pair<int, const char*> cases[] = {
        {200, "{}"}, {200, R"({"users":{}})"}, {500, R"({"users":[]})"}, {200, "[]"}};
    for (const auto& [status, body] : cases) {
        server.on("GET", "/v1/auth/users", ScriptedAnswer::json(status, body));
        const auto error = thrownBy<OruConnectionError>(client->listLoginUsers());
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(text(error->message()), "Couldn't load accounts from your Oru Server.");
    }
    // An empty list is a valid answer and must not be confused with a missing one.
    server.on("GET", "/v1/auth/users", ScriptedAnswer::json(200, R"({"users":[]})"));
    EXPECT_TRUE(run(client->listLoginUsers()).isEmpty());
}

TEST_F(Accounts, AnAccountWithAWronglyTypedTextIsAFormatError)
{
    // Texts are stricter than flags: a missing id reads as empty, but the number 7 fails the whole
    // call, and with a format error instead of the connection error for a missing list.
    server.on("GET", "/v1/auth/users", ScriptedAnswer::json(200, R"({"users":[{"id":7}]})"));
    EXPECT_TRUE(thrownBy<OruFormatError>(client->listLoginUsers()));
    server.on("GET", "/v1/auth/users", ScriptedAnswer::json(200, R"({"users":["u1"]})"));
    EXPECT_TRUE(thrownBy<OruFormatError>(client->listLoginUsers()));
}

TEST_F(Accounts, OnboardingStatusIsReadOnlyFromAServerThatSaysOnboarded)
{
    server.on("GET", "/v1/onboarding/status",
              ScriptedAnswer::json(200, R"({"onboarded":true,"admin_exists":true,
        "household_key_words":"amber fox","relaunch_required":true,"retired":false,"restore_pending":true,
        "server_build":812})"));
    OnboardingStatus s = run(client->onboardingStatus());
    EXPECT_TRUE(s.onboarded);
    EXPECT_TRUE(s.adminExists);
    EXPECT_EQ(s.householdKeyWords, QStringLiteral("amber fox"));
    EXPECT_TRUE(s.relaunchRequired);
    EXPECT_FALSE(s.retired);
    EXPECT_TRUE(s.restorePending);
    EXPECT_EQ(s.serverBuild, 812);

    // A false onboarded still marks a valid answer. Wrongly typed extras fall back one by one: the
    // string "true" reads as false, 5 gives no key words, and 812.5 gives build 0, not a truncated
    // 812.
    server.on("GET", "/v1/onboarding/status",
              ScriptedAnswer::json(200, R"({"onboarded":false,"admin_exists":"true","household_key_words":5,
                  "server_build":812.5})"));
    s = run(client->onboardingStatus());
    EXPECT_FALSE(s.onboarded);
    EXPECT_FALSE(s.adminExists);
    EXPECT_FALSE(s.householdKeyWords);
    EXPECT_EQ(s.serverBuild, 0);

    const char* const notOurs = "That address responded, but it doesn't look like a Oru Server.";
    // The 404 carries a body that would pass under 200, so the status alone is enough to refuse
    // it.
    const std::pair<int, const char*> cases[] = {{200, "{}"}, {404, R"({"onboarded":true})"}, {200, "[]"}};
    for (const auto& [status, body] : cases) {
        server.on("GET", "/v1/onboarding/status", ScriptedAnswer::json(status, body));
        const auto error = thrownBy<OruConnectionError>(client->onboardingStatus());
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(text(error->message()), notOurs);
    }
    // Same body as a good answer, but sent as plain text: the declared content type has to match
    // too.
    server.on("GET", "/v1/onboarding/status", ScriptedAnswer::text(200, R"({"onboarded":true})"));
    EXPECT_TRUE(thrownBy<OruConnectionError>(client->onboardingStatus())) << "not said to be JSON";
}

TEST_F(Accounts, CreateAdminGivesTheNewIdOrRefuses)
{
    server.on("POST", "/v1/onboarding/admin", ScriptedAnswer::json(201, R"({"user":{"id":"u9"}})"));
    EXPECT_EQ(text(run(client->createAdmin(QStringLiteral("Ann Lee"), QStringLiteral("pw")))), "u9");
    EXPECT_EQ(server.lastRequest().body, R"({"full_name":"Ann Lee","password":"pw"})");

    // A success status is not enough. An empty id, or a user that is not an object, gives the
    // general sentence, while the 409 passes the server's own detail through.
    const std::pair<ScriptedAnswer, const char*> refusals[] = {
        {ScriptedAnswer::json(201, R"({"user":{"id":""}})"),
         "Couldn't create the account. Please try again."},
        {ScriptedAnswer::json(200, R"({"user":"u9"})"), "Couldn't create the account. Please try again."},
        {ScriptedAnswer::json(409, R"({"detail":"An admin exists."})"), "An admin exists."},
    };
    for (const auto& [answer, sentence] : refusals) {
        server.on("POST", "/v1/onboarding/admin", answer);
        const auto error =
            thrownBy<OruAuthError>(client->createAdmin(QStringLiteral("A"), QStringLiteral("p")));
        ASSERT_TRUE(error) << sentence;
        EXPECT_EQ(text(error->detail()), sentence);
    }
}

TEST_F(Accounts, RecoveryKeyGivesACodeOrAnError)
{
    server.on("POST", "/v1/auth/recovery/generate", ScriptedAnswer::json(200, R"({"code":"ABCD-EFGH"})"));
    RecoveryKeyResult r = run(client->generateRecoveryKey());
    EXPECT_EQ(r.code, QStringLiteral("ABCD-EFGH"));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(server.lastRequest().body, "{}");

    // A code of the wrong type is reported in the result's error; this call does not throw, so
    // callers must look at error.
    server.on("POST", "/v1/auth/recovery/generate", ScriptedAnswer::json(200, R"({"code":12})"));
    r = run(client->generateRecoveryKey());
    EXPECT_FALSE(r.code);
    EXPECT_EQ(r.error, QStringLiteral("Couldn't create a recovery key just now."));

    server.on("POST", "/v1/auth/recovery/generate",
              ScriptedAnswer::json(403, R"({"detail":"Sign in first."})"));
    EXPECT_EQ(run(client->generateRecoveryKey()).error, QStringLiteral("Sign in first."));

    // Moves the client to a port where no server is expected to listen, so the connection itself
    // fails. Even that arrives as a sentence in error.
    client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
    EXPECT_EQ(run(client->generateRecoveryKey()).error, reachReason(ReachFailure::nothingAnswered, false));
}

TEST_F(Accounts, LoginAvatarGoesToTheAccountsOwnPath)
{
    server.onAny([](const RecordedRequest&) { return ScriptedAnswer::json(200, "{}"); });
    EXPECT_TRUE(
        run(client->setLoginAvatar(QStringLiteral("u1"), QStringLiteral("data:image/png;base64,AA"))));
    EXPECT_EQ(server.lastRequest().target, "/v1/users/u1/login-avatar");
    EXPECT_EQ(server.lastRequest().body, R"({"data_url":"data:image/png;base64,AA"})");

    // The id is encoded as a single path segment: each slash becomes %2F and the question mark
    // %3F. Left raw, this id would step out of /v1/users and address the shutdown route.
    run(client->setLoginAvatar(QStringLiteral("../admin/shutdown?x"), QString()));
    EXPECT_EQ(server.lastRequest().target, "/v1/users/..%2Fadmin%2Fshutdown%3Fx/login-avatar");

    server.onAny([](const RecordedRequest&) { return ScriptedAnswer::json(413, "{}"); });
    EXPECT_FALSE(run(client->setLoginAvatar(QStringLiteral("u1"), QString())));
}

TEST_F(Accounts, PhotoPathsThatCouldLeaveTheServersTreeAreNeverRequested)
{
    // Every request would succeed here, so an empty result below can only come from the client's
    // own refusal.
    server.onAny([](const RecordedRequest&) { return ScriptedAnswer::text(200, "JPEGDATA"); });
    // Covers a wrong or missing prefix, dot segments both plain and escaped (%2e%2E decodes to
    // ..), a fragment, a backslash, and broken escapes: %zz is not hex, %C3 is half a UTF-8
    // character, and a lone % is cut short.
    const char* const refused[] = {"/v2/photos/a.jpg",      "v1/photos/a.jpg",     "/v1/../admin",
                                   "/v1/photos/./a.jpg",    "/v1/photos/%2e%2E/x", "/v1/photos/%2E",
                                   "/v1/photos/a.jpg#frag", "/v1/photos\\a.jpg",   "/v1/photos/%zz",
                                   "/v1/photos/%C3",        "/v1/photos/%"};
    for (const char* path : refused)
        EXPECT_FALSE(run(client->fetchPhotoBytes(QString::fromUtf8(path)))) << path;
    EXPECT_EQ(server.requestCount(), 0u);

    // The dot rule stops at the question mark, so s=.. is allowed. The target must arrive
    // unchanged: encoding it again would turn %20 into %2520.
    const auto bytes = run(client->fetchPhotoBytes(QStringLiteral("/v1/family/photos/a%20b.jpg?v=2&s=..")));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->toStdString(), "JPEGDATA");
    EXPECT_EQ(server.lastRequest().target, "/v1/family/photos/a%20b.jpg?v=2&s=..");

    server.onAny([](const RecordedRequest&) { return ScriptedAnswer::json(404, "{}"); });
    EXPECT_FALSE(run(client->fetchPhotoBytes(QStringLiteral("/v1/family/photos/gone.jpg"))));
}

TEST_F(Accounts, LaunchProofTravelsWithoutTokenOrWindowPass)
{
    // Token, window pass and device id are all set first, so a header missing below was held back
    // and not merely lacking a value. Only the device id may travel.
    token = QStringLiteral("tok");
    client->setWindowPass(QStringLiteral("pass"));
    client->setDeviceId(QStringLiteral("ins-1"));
    server.on("POST", "/v1/launch/prove", ScriptedAnswer::json(200, R"({"proof":"p1"})"));
    EXPECT_EQ(run(client->proveLaunch(QStringLiteral("ch"))), QStringLiteral("p1"));
    const RecordedRequest seen = server.lastRequest();
    EXPECT_FALSE(seen.hasHeader("authorization"));
    EXPECT_FALSE(seen.hasHeader("x-oru-window"));
    EXPECT_EQ(seen.header("x-oru-device"), "ins-1");
    EXPECT_EQ(seen.body, R"({"challenge":"ch"})");

    for (const char* body : {R"({"proof":7})", "{}"}) {
        server.on("POST", "/v1/launch/prove", ScriptedAnswer::json(200, body));
        EXPECT_FALSE(run(client->proveLaunch(QStringLiteral("ch")))) << body;
    }
    // A well-formed proof under a failing status does not count.
    server.on("POST", "/v1/launch/prove", ScriptedAnswer::json(401, R"({"proof":"p1"})"));
    EXPECT_FALSE(run(client->proveLaunch(QStringLiteral("ch"))));
}

// Whatever listens on the address answers the probe and the launch proof before it has proved anything: an
// answer far larger than those few fields is refused unread, never parsed on the window's thread.
TEST_F(Accounts, TheProbeAndTheProofReadOnlySmallAnswers)
{
    // Builds about 2.3 MB of valid JSON with the wanted field last. The body would parse and hold
    // the right answer, so a refusal can only be due to its bulk.
    std::string wide = "{";
    for (int i = 0; i < 199'990; ++i)
        wide += "\"k" + std::to_string(i) + "\":0,";
    const std::string proof = wide + R"("proof":"p1"})";
    const std::string status = wide + R"("onboarded":true})";
    server.on("POST", "/v1/launch/prove", ScriptedAnswer::json(200, proof));
    EXPECT_FALSE(run(client->proveLaunch(QStringLiteral("ch"))));
    server.on("GET", "/v1/onboarding/status", ScriptedAnswer::json(200, status));
    EXPECT_TRUE(thrownBy<OruConnectionError>(client->onboardingStatus()));
}

TEST_F(Accounts, MapReadsOfStatusAndHardware)
{
    server.on("GET", "/v1/admin/status", ScriptedAnswer::json(200, R"({"b":1,"a":2})"));
    // Compares the dumped text because a map that sorts its keys would put a before b.
    EXPECT_EQ(run(client->adminStatus()).dump(), R"({"b":1,"a":2})") << "keys keep their order";
    // Under a failing status the body is dropped and an empty object comes back, without an
    // exception.
    server.on("GET", "/v1/onboarding/hardware", ScriptedAnswer::json(503, R"({"machine":"x"})"));
    EXPECT_EQ(run(client->onboardingHardware()).dump(), "{}");
}

TEST_F(Accounts, AShutdownNotAnsweredWithinFourSecondsCountsAsRefused)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
    slow.hold = true;
    server.on("POST", "/v1/admin/shutdown", slow);
    auto task = client->shutdownServer();
    // The request must have reached the receiving phase before the clock moves, since the limit
    // under test is the one for receiving. It gets there before run is called, so the call starts
    // its work at once.
    ASSERT_TRUE(waitForPhase(ServerTransport::Phase::receiving));
    // Stops one millisecond short of the limit, where the request must still be in flight; the
    // next millisecond ends it. Together they pin the exact boundary without real waiting.
    clock.advance(timings.shutdownReceiveTimeout - std::chrono::milliseconds(1));
    EXPECT_EQ(client->transport().phases().size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(run(std::move(task)));
    // Shutdown posts no body, unlike the recovery key call, which sends an empty object.
    EXPECT_EQ(server.lastRequest().body, "");

    server.on("POST", "/v1/admin/shutdown", ScriptedAnswer::json(200, "{}"));
    EXPECT_TRUE(run(client->shutdownServer()));
}

} // namespace
} // namespace oru::test
