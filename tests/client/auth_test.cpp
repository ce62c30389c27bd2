/*
 * Drives the client's sign-in, recovery, password-reset and logout calls against a scripted server
 * and checks both what is sent and what comes back. Login answers run through a table: each row
 * scripts one HTTP answer, outcomeOf flattens the result or the typed error into a kind and a
 * text, and one test body compares both. The remaining tests cover error fields, exact request
 * bodies, the freeze reply and the logout timeout. An answer must be registered before the call
 * that meets it, and time-based checks move the fixture's clock by hand.
 */
#include "client_fixture.h"

namespace oru::test {
namespace {

// One value per error type that outcomeOf catches, plus none for a login that returned. A new
// error type needs a value here and a handler there, or its rows end in a timeout.
enum class Raised { none, connection, auth, paused, needsCode, passwordChanged };

struct AuthCase {
    // Becomes the suffix of the gtest name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    int status; // 0: nothing listening
    // Replaces the headers of the scripted answer. Some rows differ from others only here, as the
    // same 403 means different errors depending on the header.
    std::vector<std::pair<std::string, std::string>> headers;
    const char* body;
    Raised raised;
    const char* sentence; // the error's text, or the token on success
};

const char* const kTryAgain = "That didn't work. Please try again.";
// The wording for a phone, which is also what needsCodeWords gives for an absent or unrecognised
// device name.
const char* const kNeedsCode = "This phone is new to your family\u2019s Oru, so it needs a code first. Make "
                               "one with Add a device on a phone or "
                               "Mac that already has Oru, or with Connect a phone in Oru Server.";

class SignInAnswers : public ClientTest, public ::testing::WithParamInterface<AuthCase> {};

// What comes out of a sign-in: the token, or the kind of error and its text.
std::pair<Raised, std::string> outcomeOf(QCoro::Task<LoginResult> task)
{
    // Starts as none with a text no row expects, so a login that never finishes still fails the
    // text comparison instead of passing as a success.
    auto out = std::make_shared<std::pair<Raised, std::string>>(Raised::none, "<pending>");
    auto done = std::make_shared<bool>(false);
    // The coroutine takes its state as parameters, not captures: parameters are copied into the
    // coroutine frame, while captures would die with the temporary lambda at its first suspension.
    // Shared pointers keep the result and flag alive even if the wait below gives up first.
    [](QCoro::Task<LoginResult> t, std::shared_ptr<std::pair<Raised, std::string>> o,
       std::shared_ptr<bool> flag) -> QCoro::Task<> {
        // Handlers are tried from top to bottom, so an error type that derives from another one
        // here must stay above it. An exception that matches none of them skips the flag, and the
        // wait below then runs out.
        try {
            // Token and user are joined into one text so that one expected string covers both:
            // token t1 without a user reads "t1 {}".
            const LoginResult r = co_await std::move(t);
            *o = {Raised::none, r.token.toStdString() + " " + r.user.dump()};
        } catch (const OruPasswordChangedError& e) {
            *o = {Raised::passwordChanged, e.detail().toStdString()};
        } catch (const OruPausedError& e) {
            *o = {Raised::paused, e.detail().toStdString()};
        } catch (const OruNeedsCodeError& e) {
            *o = {Raised::needsCode, e.detail().toStdString()};
        } catch (const OruAuthError& e) {
            *o = {Raised::auth, e.detail().toStdString()};
        } catch (const OruConnectionError& e) {
            *o = {Raised::connection, e.message().toStdString()};
        }
        *flag = true;
    }(std::move(task), out, done);
    // Spins the Qt event loop, which the network replies need in order to arrive; a blocking wait
    // would stall the coroutine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return *done; }, 10000));
    return *out;
}

TEST_P(SignInAnswers, BecomeTheSessionOrATypedError)
{
    const AuthCase c = GetParam();
    // With this name set, the NeedsCode row still expects the phone wording; TextsOfTheErrorKinds
    // checks the same name directly.
    client->setDeviceName(QStringLiteral("Server dashboard"));
    if (c.status == 0) {
        // Status 0 leaves the scripted server out and aims at a port without a listener, so the
        // connection itself fails.
        client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
    } else {
        ScriptedAnswer answer = ScriptedAnswer::json(c.status, c.body);
        answer.headers = c.headers;
        server.on("POST", "/v1/auth/login", answer);
    }
    const auto [raised, sentence] = outcomeOf(client->login(QStringLiteral("u1"), QStringLiteral("pw")));
    EXPECT_EQ(raised, c.raised);
    EXPECT_EQ(sentence, c.sentence);
}

// Neighbouring rows pin down what decides the kind. A 429 is a pause only with the code
// sign_in_paused; the code value of X-Oru-Device-Gate counts on 403 but not on 401; a 200 whose
// token is the number 5 is an auth error. A detail that is an object without a known code falls
// back to kTryAgain.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInAnswers,
    ::testing::Values(
        AuthCase{"Token", 200, {}, R"({"token":"t1","user":{"id":"u1"}})", Raised::none, R"(t1 {"id":"u1"})"},
        AuthCase{"TokenWithoutUser", 200, {}, R"({"token":"t1"})", Raised::none, "t1 {}"},
        AuthCase{"UserNotAnObject", 200, {}, R"({"token":"t1","user":"u1"})", Raised::none, "t1 {}"},
        AuthCase{"TokenNotText", 200, {}, R"({"token":5,"detail":"odd"})", Raised::auth, "odd"},
        AuthCase{"Paused",
                 429,
                 {},
                 R"({"code":"sign_in_paused","detail":"Wait 5 minutes."})",
                 Raised::paused,
                 "Wait 5 minutes."},
        AuthCase{"PausedWithoutDetail",
                 429,
                 {},
                 R"({"code":"sign_in_paused"})",
                 Raised::paused,
                 "Too many wrong tries. Try again soon."},
        AuthCase{"OtherTooMany",
                 429,
                 {},
                 R"({"code":"slow_down","detail":"Slow down."})",
                 Raised::auth,
                 "Slow down."},
        AuthCase{"NeedsCode",
                 403,
                 {{"X-Oru-Device-Gate", "code"}},
                 R"({"detail":"ignored"})",
                 Raised::needsCode,
                 kNeedsCode},
        AuthCase{"NeedsCodeOnlyOn403",
                 401,
                 {{"X-Oru-Device-Gate", "code"}},
                 R"({"detail":"No."})",
                 Raised::auth,
                 "No."},
        AuthCase{"Refused",
                 403,
                 {{"X-Oru-Device-Gate", "refused"}},
                 "{}",
                 Raised::connection,
                 "This device isn't paired with your Oru. Pair it from a device that is, or at home."},
        AuthCase{
            "AwayOff",
            403,
            {{"X-Oru-Away-Access", "off"}},
            "{}",
            Raised::connection,
            "Away-from-home access is turned off. Oru will reconnect when you're back on your home Wi-Fi."},
        AuthCase{"ChangedBySelf",
                 401,
                 {},
                 R"({"detail":{"code":"password_changed","self_change":true,"changed_by":"Ann"}})",
                 Raised::passwordChanged,
                 "This password was replaced recently. Use your new password, or freeze the change if it "
                 "wasn't you."},
        AuthCase{"ChangedByOther",
                 401,
                 {},
                 R"({"detail":{"code":"password_changed","changed_by":"Ann"}})",
                 Raised::passwordChanged,
                 "This password was reset by Ann recently."},
        AuthCase{"ChangedByNobodyNamed",
                 401,
                 {},
                 R"({"detail":{"code":"password_changed"}})",
                 Raised::passwordChanged,
                 "This password was reset by  recently."},
        AuthCase{
            "WrongPassword", 401, {}, R"({"detail":"Wrong password."})", Raised::auth, "Wrong password."},
        AuthCase{"DetailNotText", 401, {}, R"({"detail":{"code":"other"}})", Raised::auth, kTryAgain},
        AuthCase{"NoBody", 401, {}, "", Raised::auth, kTryAgain},
        AuthCase{"NothingListening",
                 0,
                 {},
                 "",
                 Raised::connection,
                 "Oru got no answer from your Oru Server. Check that this Mac is online. Oru will reconnect "
                 "on its "
                 "own."}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses recover instead of login, so it also shows that this call raises the same typed error for a
// password_changed answer.
TEST_F(ClientTest, PasswordChangedCarriesItsFields)
{
    server.on(
        "POST", "/v1/auth/recover",
        ScriptedAnswer::json(401, R"({"detail":{"code":"password_changed","changed_at":"2026-03-01T10:00:00Z",
                  "changed_by":"Ann","expires_at":"2026-03-08T10:00:00Z","self_change":1}})"));
    const auto error = thrownBy<OruPasswordChangedError>(
        client->recover(QStringLiteral("u1"), QStringLiteral("CODE"), QStringLiteral("new")));
    // thrownBy gives an empty optional when another error, or none, was thrown; stopping here
    // keeps the lines below from dereferencing it.
    ASSERT_TRUE(error);
    EXPECT_EQ(text(error->changedAt()), "2026-03-01T10:00:00Z");
    EXPECT_EQ(text(error->changedBy()), "Ann");
    EXPECT_EQ(text(error->expiresAt()), "2026-03-08T10:00:00Z");
    EXPECT_FALSE(error->selfChange()) << "only the JSON value true counts";
}

// Bodies are compared as whole strings, so key order, spacing and an extra field all matter.
TEST_F(ClientTest, SignInCallsSendExactlyTheirFields)
{
    server.onAny([](const RecordedRequest&) { return ScriptedAnswer::json(200, R"({"token":"t"})"); });
    run(client->login(QStringLiteral("u1"), QStringLiteral("pw")));
    EXPECT_EQ(server.lastRequest().body, R"({"user_id":"u1","password":"pw"})");

    // Login adds device_fingerprint only once an id is set. The id stays set for the calls below,
    // whose expected bodies leave it out.
    client->setDeviceId(QStringLiteral("ins-00000000000000000000000000000001"));
    run(client->login(QStringLiteral("u1"), QStringLiteral("pw")));
    EXPECT_EQ(
        server.lastRequest().body,
        R"({"user_id":"u1","password":"pw","device_fingerprint":"ins-00000000000000000000000000000001"})");

    run(client->recover(QStringLiteral("u1"), QStringLiteral("C0DE"), QStringLiteral("n")));
    EXPECT_EQ(server.lastRequest().path, "/v1/auth/recover");
    EXPECT_EQ(server.lastRequest().body, R"({"user_id":"u1","code":"C0DE","new_password":"n"})");

    run(client->acceptPasswordReset(QStringLiteral("u1"), QStringLiteral("o"), QStringLiteral("n")));
    EXPECT_EQ(server.lastRequest().path, "/v1/auth/password-reset/accept");
    EXPECT_EQ(server.lastRequest().body, R"({"user_id":"u1","old_password":"o","new_password":"n"})");
}

TEST_F(ClientTest, FreezingAChangeNeedsOkTrue)
{
    // A null text stands for success, where the call returns no reason. A 200 with ok false is
    // still a failure, with a fixed sentence when the server gives no detail.
    const std::pair<ScriptedAnswer, const char*> cases[] = {
        {ScriptedAnswer::json(200, R"({"ok":true})"), nullptr},
        {ScriptedAnswer::json(200, R"({"ok":false,"detail":"Too late."})"), "Too late."},
        {ScriptedAnswer::json(200, R"({"ok":false})"), "Couldn't freeze the change just now."},
        {ScriptedAnswer::json(400, R"({"detail":"Wrong password."})"), "Wrong password."},
    };
    for (const auto& [answer, expected] : cases) {
        server.on("POST", "/v1/auth/password-reset/reject", answer);
        const auto got = run(client->rejectPasswordReset(QStringLiteral("u1"), QStringLiteral("old")));
        if (expected) {
            // The placeholder turns a missing reason into a readable mismatch.
            EXPECT_EQ(text(got.value_or(QStringLiteral("<none>"))), expected);
        } else {
            EXPECT_FALSE(got);
        }
    }
    EXPECT_EQ(server.lastRequest().body, R"({"user_id":"u1","old_password":"old"})");
}

TEST_F(ClientTest, LogoutSignsOutTheGivenSessionOnly)
{
    // Both the current token and a window pass are set so that the checks below can show neither
    // goes out with the logout.
    token = QStringLiteral("current");
    client->setWindowPass(QStringLiteral("pass"));
    EXPECT_TRUE(oru::test::await(client->logout(QString())));
    EXPECT_EQ(server.requestCount(), 0u) << "an empty token sends nothing";

    // Even a 500 lets logout run to its end.
    server.on("POST", "/v1/auth/logout", ScriptedAnswer::json(500, "{}"));
    EXPECT_TRUE(oru::test::await(client->logout(QStringLiteral("old-session"))));
    const RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.header("authorization"), "Bearer old-session");
    EXPECT_FALSE(seen.hasHeader("x-oru-window"));
    EXPECT_EQ(seen.body, "");
}

TEST_F(ClientTest, LogoutGivesUpAfterFiveSeconds)
{
    ScriptedAnswer held = ScriptedAnswer::json(200, "{}");
    // The answer is held back, so only the timeout can end the call. The fixture's destructor
    // releases the server before it destroys the client.
    held.hold = true;
    server.on("POST", "/v1/auth/logout", held);
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(client->logout(QStringLiteral("s")), done);
    // The request must be waiting for its answer before the clock moves, so that the timeout is
    // measured from a known state.
    ASSERT_TRUE(waitForPhase(ServerTransport::Phase::receiving));
    // Stops one millisecond short of the limit, then adds the last one: a 5000 ms limit would be
    // tested at 4999 and 5000.
    clock.advance(timings.logoutTimeout - std::chrono::milliseconds(1));
    EXPECT_FALSE(*done);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *done; }, 10000));
}

TEST(SignInErrors, TextsOfTheErrorKinds)
{
    // The lengths cut just after "is ": "This Mac is " has 12 characters and "This iPad is " has
    // 13.
    EXPECT_EQ(text(needsCodeWords(QStringLiteral("Mac"))).substr(0, 12), "This Mac is ");
    EXPECT_EQ(text(needsCodeWords(QStringLiteral("iPad"))).substr(0, 13), "This iPad is ");
    // The name match is case-sensitive, so "mac" gets the phone wording.
    EXPECT_EQ(text(needsCodeWords(QStringLiteral("mac"))), kNeedsCode);
    EXPECT_EQ(text(needsCodeWords(std::nullopt)), kNeedsCode);
    const OruNeedsCodeError e(needsCodeWords(QStringLiteral("Server dashboard")));
    EXPECT_EQ(text(e.forADialog()),
              std::string(kNeedsCode) +
                  " Close this and sign in first: the sign-in screen then offers the code step.");
}

} // namespace
} // namespace oru::test
