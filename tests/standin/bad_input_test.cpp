// Bad input gets a 4xx with a JSON "detail", never a crash; test faults and the request log.

#include "standin_fixture.h"

namespace oru::test {
namespace {

class BadInputTest : public StandinFixture {};

// Sends broken requests with a valid admin token, so that a refusal comes from the input and not
// from a lacking session.
TEST_F(BadInputTest, MalformedRequestsGetADetail)
{
    // With the limit at 64 KiB, the 128 KiB body in the table must give 413, while the other
    // bodies stay far below it.
    start("household", [](auto& o) { o.limits.bodyBytes = 64 * 1024; });
    const std::string token = adminToken();
    const struct {
        const char* name;
        const char* method;
        std::string path;
        std::string body;
        int status;
    } cases[] = {
        {"not JSON", "POST", "/v1/auth/login", "{user_id:", 400},
        {"array body", "POST", "/v1/auth/login", "[1,2]", 400},
        {"number for a text", "POST", "/v1/auth/login", R"({"user_id":5,"password":"x"})", 400},
        {"text for a flag", "POST", "/v1/vpn/remote-access", R"({"enabled":"yes"})", 400},
        {"missing flag", "POST", "/v1/backup/schedule", "{}", 400},
        {"fraction for a version", "POST", "/v1/privacy/accept", R"({"version":1.5})", 400},
        {"unknown dream mode", "POST", "/v1/admin/model/dream-set", R"({"mode":"sometimes"})", 400},
        {"unknown tier", "POST", "/v1/admin/model/pull", R"({"tier":"huge"})", 404},
        {"unknown device", "GET", "/v1/devices/dev-nope", "", 404},
        {"unknown photo", "GET", "/v1/users/u-nobody/photo", "", 404},
        {"avatar for nobody", "POST", "/v1/users/u-nobody/login-avatar",
         R"({"data_url":"data:image/png;base64,AA"})", 404},
        {"avatar not a png", "POST", "/v1/users/u-ada/login-avatar", R"({"data_url":"javascript:1"})", 400},
        {"unknown endpoint", "GET", "/v1/no/such/thing", "", 404},
        {"wrong method", "DELETE", "/v1/admin/status", "", 405},
        {"huge body", "POST", "/v1/auth/login", std::string(128 * 1024, 'x'), 413},
        {"restore without a form", "POST", "/v1/backup/restore", "{}", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinAnswer answer;
        // GET and DELETE go out without the row's body, so that column counts only for POST.
        if (std::string(c.method) == "GET")
            answer = client->get(c.path, token);
        else if (std::string(c.method) == "DELETE")
            answer = client->del(c.path, token);
        else
            answer = client->postRaw(c.path, c.body, "application/json", token);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        // Has to stop the test on failure, because the next line looks up a key and needs an
        // object for it.
        ASSERT_TRUE(answer.json.is_object()) << answer.body;
        EXPECT_TRUE(answer.json["detail"].is_string()) << answer.body;
    }
    // Still serving.
    EXPECT_EQ(client->get("/v1/onboarding/status").status, 200);
}

// Lays faults over real endpoints. The first has a count of 1, so one 500 comes and then the real
// 200 again. The second names neither method nor count, matches by the star at the end of its
// path, and is lifted by the DELETE.
TEST_F(BadInputTest, FaultsAnswerInPlaceOfTheServer)
{
    start("household");
    const std::string token = adminToken();
    ASSERT_EQ(client
                  ->postRaw("/_standin/faults",
                            R"([{"method":"GET","path":"/v1/admin/status","status":500,"times":1},
                                  {"path":"/v1/nooks*","status":200,"body":"not json","content_type":"text/plain"}])",
                            "application/json")
                  .status,
              200);
    EXPECT_EQ(client->get("/v1/admin/status", token).status, 500);
    EXPECT_EQ(client->get("/v1/admin/status", token).status, 200);
    const auto plain = client->get("/v1/nooks", token);
    EXPECT_EQ(plain.body, "not json");
    EXPECT_EQ(plain.header("Content-Type"), "text/plain");
    client->del("/_standin/faults");
    EXPECT_EQ(client->get("/v1/nooks", token).header("Content-Type"), "application/json");
}

// Reads the log by position: the last two entries must be the login inside adminToken() and the
// status call. Another request before the log is read would shift both.
TEST_F(BadInputTest, RequestLogMasksSecrets)
{
    start("household");
    // Set before the login so that the pass is really sent; otherwise the search for it at the end
    // could not find a leak.
    client->windowPass = server->windowPass();
    const std::string token = adminToken();
    client->get("/v1/admin/status", token);
    const auto log = client->get("/_standin/requests").json["requests"];
    ASSERT_GE(log.size(), 2u);
    const Json login = log[log.size() - 2];
    EXPECT_EQ(login["path"], "/v1/auth/login");
    EXPECT_EQ(login["body"]["user_id"], "u-ada");
    EXPECT_EQ(login["body"]["password"], "***");
    EXPECT_EQ(login["auth"], false);
    const Json status = log.back();
    EXPECT_EQ(status["auth"], true);
    EXPECT_EQ(status["window_ok"], true);
    EXPECT_EQ(status["status"], 200);
    // Searches the whole log for the raw secrets, not just the two entries above. An empty token
    // would fail here too, as find() reports it at position 0.
    EXPECT_EQ(log.dump().find(kAdminPassword), std::string::npos);
    EXPECT_EQ(log.dump().find(server->windowPass()), std::string::npos);
    EXPECT_EQ(log.dump().find(token), std::string::npos);
}

// With control off these paths give 404, the same as an unknown endpoint. Tests that set faults,
// flags or codes therefore rely on start() leaving it on.
TEST_F(BadInputTest, ControlInterfaceIsOffUnlessAskedFor)
{
    start("household", [](auto& o) { o.control = false; });
    EXPECT_EQ(client->get("/_standin/state").status, 404);
    EXPECT_EQ(client->postRaw("/_standin/exit", R"({"code":3})", "application/json").status, 404);
}

} // namespace
} // namespace oru::test
