// Who may call what: open endpoints, setup endpoints that close once an admin exists, admin-only endpoints,
// and the strict window check.

#include "standin_fixture.h"

namespace oru::test {
namespace {

// One request as a table row. The pointers refer to string literals, so the tables own nothing and
// the rows can be copied freely.
struct Endpoint {
    const char* method;
    const char* path;
    const char* body; // JSON text; empty = no body
};

// Endpoints that need an admin session, with a body that is valid for them.
const Endpoint kAdminOnly[] = {
    {"GET", "/v1/admin/status", ""},
    {"GET", "/v1/admin/health", ""},
    {"GET", "/v1/admin/metrics", ""},
    {"GET", "/v1/admin/hardware", ""},
    {"GET", "/v1/admin/diagnostics", ""},
    {"GET", "/v1/admin/log?limit=3", ""},
    {"GET", "/v1/admin/flags", ""},
    {"GET", "/v1/admin/security-readiness", ""},
    {"POST", "/v1/admin/safety-check", ""},
    {"POST", "/v1/admin/start-at-login", R"({"enabled":true})"},
    {"GET", "/v1/admin/model", ""},
    {"GET", "/v1/admin/model/pull/status", ""},
    {"POST", "/v1/admin/model/dream-set", R"({"mode":"off"})"},
    {"POST", "/v1/admin/model/keep-warm", R"({"enabled":true})"},
    {"POST", "/v1/admin/runtime/restart", ""},
    {"GET", "/v1/admin/update-status", ""},
    {"POST", "/v1/admin/update-channel", R"({"beta":false})"},
    {"POST", "/v1/admin/update-check", R"({"enabled":true})"},
    {"POST", "/v1/auth/recovery/generate", "{}"},
    {"GET", "/v1/users/u-ada/photo", ""},
    {"POST", "/v1/users/u-ada/login-avatar", R"({"data_url":"data:image/png;base64,AAAA"})"},
    {"GET", "/v1/devices/family", ""},
    {"GET", "/v1/devices/dev-ada-phone", ""},
    {"GET", "/v1/family/context", ""},
    {"GET", "/v1/connections", ""},
    {"GET", "/v1/privacy/status", ""},
    {"POST", "/v1/privacy/usage-counting", R"({"enabled":false})"},
    {"GET", "/v1/vpn/status", ""},
    {"POST", "/v1/vpn/remote-access", R"({"enabled":true})"},
    {"POST", "/v1/vpn/offline-mode", R"({"enabled":false})"},
    {"POST", "/v1/vpn/direct-connections", R"({"enabled":true})"},
    {"GET", "/v1/backup/status", ""},
    {"POST", "/v1/backup/run", ""},
    {"POST", "/v1/backup/schedule", R"({"enabled":true})"},
    {"POST", "/v1/migration/knock", ""},
    {"POST", "/v1/migration/complete", ""},
    {"GET", "/v1/nooks", ""},
    {"GET", "/v1/nooks/nk-stories/icon", ""},
    {"POST", "/v1/nooks/nk-stories/new-address", ""},
};

// Endpoints anyone on this computer may call.
const Endpoint kOpen[] = {
    {"GET", "/v1/onboarding/status", ""}, {"GET", "/v1/onboarding/hardware", ""},
    {"GET", "/v1/auth/users", ""},        {"GET", "/v1/glance", ""},
    {"GET", "/v1/updates/pending", ""},   {"POST", "/v1/updates/progress", R"({"stage":"checking"})"},
    {"GET", "/v1/migration/status", ""},  {"POST", "/v1/auth/logout", ""},
};

// Sends table rows through the fixture's client, so that a test chooses only the token and can try
// the same row as several callers.
class AccessRulesTest : public StandinFixture {
protected:
    StandinAnswer call(const Endpoint& e, const std::string& token)
    {
        // The method is a C string, so it is turned into a std::string first; a bare == would
        // compare addresses. Whatever is not GET goes out as a POST, so a row with another method
        // would need its own branch here.
        if (std::string(e.method) == "GET")
            return client->get(e.path, token);
        return client->postRaw(e.path, e.body, "application/json", token);
    }
};

// Tries each row as four callers: no token and an unknown token must give 401, a signed-in adult
// who is no admin 403, and the admin a 2xx. The refusals come first, so as long as they hold, a
// POST takes effect only with the last call.
TEST_F(AccessRulesTest, AdminEndpointsNeedAnAdminSession)
{
    start("household");
    const std::string admin = adminToken();
    // Both accounts sign in with the same password constant. An empty token here would turn the
    // expected 403 into a 401, hence the two ASSERTs before the loop.
    const std::string adult = client->login("u-ben", kAdminPassword);
    ASSERT_FALSE(admin.empty());
    ASSERT_FALSE(adult.empty());
    // The rows share one server and run from top to bottom, so each must still succeed after the
    // changes made by the rows above it.
    for (const auto& e : kAdminOnly) {
        // Adds the row to the message of a failure in this round; the checks are the same lines
        // for all rows and would not tell which one failed.
        SCOPED_TRACE(std::string(e.method) + " " + e.path);
        const auto none = call(e, "");
        EXPECT_EQ(none.status, 401);
        EXPECT_FALSE(none.detail().empty());
        EXPECT_EQ(call(e, "not-a-session").status, 401);
        EXPECT_EQ(call(e, adult).status, 403);
        const auto ok = call(e, admin);
        // A range instead of 200, so that a row may answer with another success code, such as 201.
        EXPECT_GE(ok.status, 200);
        EXPECT_LT(ok.status, 300) << ok.body;
    }
}

TEST_F(AccessRulesTest, OpenEndpointsAnswerWithoutASession)
{
    start("household");
    // Logout is among these rows, so it has to answer 200 with JSON even when there is no session
    // to end.
    for (const auto& e : kOpen) {
        SCOPED_TRACE(std::string(e.method) + " " + e.path);
        const auto answer = call(e, "");
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
    }
}

// Walks through setup in order. Consent and the first admin need no session on a fresh server;
// afterwards the same calls give 401 without one. With the admin's token consent works again, but
// another admin is refused with 409, because of the state and not the caller.
TEST_F(AccessRulesTest, SetupEndpointsCloseOnceAnAdminExists)
{
    start("fresh");
    EXPECT_EQ(client->post("/v1/privacy/accept", Json{{"version", 1}}).status, 200);
    // The blanks around the name matter: the user list at the end must show "Ada Park" without
    // them.
    const auto created =
        client->post("/v1/onboarding/admin", Json{{"full_name", "  Ada Park "}, {"password", "long enough"}});
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string id = created.json["user"]["id"];
    EXPECT_FALSE(id.empty());

    // From now on nobody without a session may add an admin, consent or restore over the household.
    EXPECT_EQ(
        client->post("/v1/onboarding/admin", Json{{"full_name", "Mallory"}, {"password", "long enough"}})
            .status,
        401);
    EXPECT_EQ(client->post("/v1/privacy/accept", Json{{"version", 1}}).status, 401);
    // The archive is just "x" and no backup at all, so a 401 instead of a 400 shows that the
    // session is checked before the file.
    EXPECT_EQ(client
                  ->postForm("/v1/backup/restore", {{"archive", "x", "a.obx", "application/octet-stream"},
                                                    {"passphrase", "p", "", ""}})
                  .status,
              401);

    const std::string token = client->login(id, "long enough");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(client->post("/v1/privacy/accept", Json{{"version", 1}}, token).status, 200);
    EXPECT_EQ(
        client
            ->post("/v1/onboarding/admin", Json{{"full_name", "Second"}, {"password", "long enough"}}, token)
            .status,
        409);
    // Exactly one user shows that neither of the refused requests left an account behind.
    const auto users = client->get("/v1/auth/users");
    ASSERT_EQ(users.json["users"].size(), 1u);
    EXPECT_EQ(users.json["users"][0]["name"], "Ada Park");
}

// In strict mode a request needs the server's window pass beside its session. The status probe,
// the launch proof and logout answer without it, while glance, open in the normal mode, gives 403.
TEST_F(AccessRulesTest, StrictModeWantsTheWindowPass)
{
    start("household", [](auto& o) { o.strictWindow = true; });
    const std::string token = adminToken(); // login needs the pass too: set it first below
    EXPECT_TRUE(token.empty());
    EXPECT_EQ(client->get("/v1/onboarding/status").status, 200);
    EXPECT_EQ(client->post("/v1/launch/prove", Json{{"challenge", "ab"}}).status, 200);
    EXPECT_EQ(client->get("/v1/glance").status, 403);

    // The client sends this pass from now on, so the login inside adminToken() succeeds this time.
    client->windowPass = server->windowPass();
    const std::string withPass = adminToken();
    ASSERT_FALSE(withPass.empty());
    EXPECT_EQ(client->get("/v1/admin/status", withPass).status, 200);
    // A wrong pass beside a valid token gives 403 and not 401: the session still stands, only the
    // window is refused.
    client->windowPass = std::string(64, '0');
    EXPECT_EQ(client->get("/v1/admin/status", withPass).status, 403);
    // Logout carries no window pass by design.
    client->windowPass.clear();
    EXPECT_EQ(client->post("/v1/auth/logout", Json::object(), withPass).status, 200);
}

TEST_F(AccessRulesTest, LogoutEndsTheSession)
{
    start("household");
    const std::string token = adminToken();
    // Shows that the token was good before the logout; without this the 401 at the end would prove
    // nothing.
    ASSERT_EQ(client->get("/v1/admin/status", token).status, 200);
    client->post("/v1/auth/logout", Json::object(), token);
    EXPECT_EQ(client->get("/v1/admin/status", token).status, 401);
}

// A retired server still lets the admin sign in but answers the dashboard with 410. The two status
// endpoints stay readable, and reactivating takes the password instead of a session.
TEST_F(AccessRulesTest, RetiredServerRefusesTheDashboard)
{
    start("retired");
    const std::string token = adminToken();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(client->get("/v1/admin/status", token).status, 410);
    const auto status = client->get("/v1/onboarding/status");
    EXPECT_EQ(status.json["retired"], true);
    const auto migration = client->get("/v1/migration/status");
    EXPECT_TRUE(migration.json["retired_at"].is_string());
    EXPECT_EQ(migration.json["last_standdown"]["outcome"], "retired_self");

    EXPECT_EQ(client->post("/v1/migration/reactivate", Json{{"password", "wrong one"}}).status, 403);
    const auto back = client->post("/v1/migration/reactivate", Json{{"password", kAdminPassword}});
    ASSERT_EQ(back.status, 200);
    EXPECT_EQ(back.json["ok"], true);
    EXPECT_EQ(client->get("/v1/onboarding/status").json["retired"], false);
    // The token from the retired time works now, so retirement blocked the dashboard without
    // ending the session.
    EXPECT_EQ(client->get("/v1/admin/status", token).status, 200);
}

} // namespace
} // namespace oru::test
