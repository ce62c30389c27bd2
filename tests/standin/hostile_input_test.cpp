// Hostile input and crowds: bounded heads, bodies and nesting, readable text, faithful faults, raw-path
// routing, slow clients that can't lock anyone out, and a port the stand-in can always take.

#include "raw_connection.h"
#include "standin_fixture.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <atomic>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oru::test {
namespace {

using namespace std::chrono_literals;

std::string deeplyNested(std::size_t depth, const std::string& inner = "1")
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += inner;
    text += std::string(depth, '}');
    return text;
}

std::string rawRequest(const std::string& method, const std::string& target,
                       const std::string& extraHeaders = {}, const std::string& body = {})
{
    std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.empty() || method == "POST")
        out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

Json jsonBody(const std::string& answer)
{
    return Json::parse(RawConnection::body(answer), nullptr, false);
}

// A bare socket bound to 127.0.0.1:port with the given options; -1 when the bind fails.
int bindPlain(int port, bool reusePort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (reusePort)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class HostileInputTest : public StandinFixture {
protected:
    // Connection deadlines run on this clock, moved by hand.
    void startWithClock(const std::function<void(standin::StandinOptions&)>& tweak = {})
    {
        start("household", [&](auto& o) {
            o.connectionClock = [this] { return m_now.load(); };
            if (tweak)
                tweak(o);
        });
    }

    std::size_t sessions() { return client->get("/_standin/state").json["sessions"].get<std::size_t>(); }

    Json lastLogged()
    {
        const Json log = client->get("/_standin/requests").json["requests"];
        return log.empty() ? Json() : log.back();
    }

    // The log line of a refusal is written once its answer has gone out, so the client may read the answer
    // first: ask again, for a bounded time, until a line of that method is the last.
    Json lastLoggedFor(const std::string& method)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Json logged = lastLogged();
        while (logged["method"] != method && std::chrono::steady_clock::now() < deadline)
            logged = lastLogged();
        return logged;
    }

    std::atomic<std::int64_t> m_now{1'000'000};
};

TEST_F(HostileInputTest, DeepNestingIsRefusedBeforeAnythingReadsIt)
{
    start("household");
    const std::string token = adminToken();
    const struct {
        const char* name;
        std::string path;
        std::string token;
        std::string body;
    } cases[] = {
        {"signed out", "/v1/auth/login", "", deeplyNested(5000)},
        {"signed in", "/v1/admin/model/set", token, deeplyNested(5000)},
        {"arrays", "/v1/auth/login", "", std::string(5000, '[') + std::string(5000, ']')},
        {"just past the limit", "/v1/auth/login", "", deeplyNested(33)},
        {"control interface", "/_standin/faults", "", deeplyNested(5000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client->postRaw(c.path, c.body, "application/json", c.token);
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(answer.detail(), "The request body is nested too deeply.");
    }
    const Json logged = client->get("/_standin/requests").json["requests"];
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back()["status"], 400);
    EXPECT_EQ(logged.back()["body"].get<std::string>().rfind("<not read", 0), 0u);

    // Brackets inside texts don't count, and ordinary depth still reaches the handler, masked in the log.
    const std::string password = "deep-secret-value";
    const auto fine = client->postRaw("/v1/auth/login",
                                      R"({"user_id":"[[[[{{{{","password":")" + password + R"(","x":)" +
                                          deeplyNested(30, R"({"code":"123456"})") + "}",
                                      "application/json");
    EXPECT_EQ(fine.status, 401) << fine.body;
    const std::string log = client->get("/_standin/requests").body;
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(log.find("123456"), std::string::npos);
}

TEST_F(HostileInputTest, UnreadableTextIsRefusedFirstAndLogged)
{
    start("household");
    const std::string login = R"({"user_id":"u-ada","password":")" + std::string(kAdminPassword) + R"("})";
    const struct {
        const char* name;
        std::string method;
        std::string target;
        std::string headers;
        std::string body;
    } cases[] = {
        {"header value", "POST", "/v1/auth/login", "X-Oru-Device-Name: Ada\xff\xfe\r\n", login},
        {"overlong header bytes", "POST", "/v1/auth/login", "X-Oru-Device-Name: \xc0\xaf\r\n", login},
        {"raw path byte", "GET", "/v1/devices/dev-\xc3\x28", "", ""},
        {"encoded path byte", "POST", "/v1/auth/login%ff", "", login},
        {"encoded surrogate", "GET", "/v1/devices/%ed%a0%80", "", ""},
        {"query value", "GET", "/v1/admin/log?q=%ff", "", ""},
        {"encoded nul", "GET", "/v1/devices/dev%00", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(server->port());
        ASSERT_TRUE(raw.connected());
        ASSERT_TRUE(raw.send(rawRequest(c.method, c.target, c.headers, c.body)));
        const std::string answer = raw.readAnswer();
        EXPECT_EQ(RawConnection::status(answer), 400) << answer;
        EXPECT_EQ(jsonBody(answer)["detail"], "The request isn't valid UTF-8.") << answer;
        // Nothing was done: the sign-in made no session and gave no token.
        EXPECT_EQ(answer.find("token"), std::string::npos);
        EXPECT_EQ(sessions(), 0u);
        const Json logged = lastLogged();
        EXPECT_EQ(logged["status"], 400);
        EXPECT_EQ(logged["method"], c.method);
    }
    // The log itself stays readable JSON.
    EXPECT_TRUE(client->get("/_standin/requests").json.is_object());
    // Readable text outside ASCII is fine.
    RawConnection fine(server->port());
    ASSERT_TRUE(fine.send(rawRequest("POST", "/v1/auth/login", "X-Oru-Device-Name: Mia’s Mac\r\n", login)));
    EXPECT_EQ(RawConnection::status(fine.readAnswer()), 200);
}

TEST_F(HostileInputTest, HeadsAndBodiesAreBoundedAndTheLogStaysSmall)
{
    start("household", [](auto& o) {
        o.limits.headBytes = 8 * 1024;
        o.limits.bodyBytes = 256 * 1024;
        o.logFileBytes = 32 * 1024;
    });
    std::string manyHeaders;
    for (int i = 0; i < 2000; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": x\r\n";
    const struct {
        const char* name;
        std::string request;
        int status;
        std::string detail;
    } cases[] = {
        {"many header lines", rawRequest("GET", "/v1/onboarding/status", manyHeaders), 431,
         "The request head is too large."},
        {"a head that never ends", "GET /v1/onboarding/status HTTP/1.1\r\nX-A: " + std::string(20000, 'a'),
         431, "The request head is too large."},
        // Refused from its length alone: not one body byte is sent.
        {"declared huge body",
         "POST /v1/auth/login HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 60000000\r\n\r\n",
         413, "The request body is too large."},
        {"chunked body",
         "POST /v1/auth/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411,
         "Send the body with a Content-Length."},
        {"two lengths", "POST /v1/auth/login HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         400, "The request has an unreadable Content-Length."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(server->port());
        ASSERT_TRUE(raw.send(c.request));
        const std::string answer = raw.readAnswer();
        EXPECT_EQ(RawConnection::status(answer), c.status) << answer.substr(0, 200);
        EXPECT_EQ(jsonBody(answer)["detail"], c.detail);
        EXPECT_TRUE(raw.closedByServer());
        EXPECT_EQ(lastLogged()["status"], c.status);
    }

    // A large body within the limit is served, but the log keeps only its start.
    Json big = Json::object();
    big["enabled"] = "not a flag";
    big["notes"] = std::string(200 * 1024, 'n');
    EXPECT_EQ(client->post("/v1/vpn/remote-access", big, adminToken()).status, 400);
    EXPECT_LT(lastLogged().dump().size(), 4096u);

    // The log file moves aside instead of growing without end.
    for (int i = 0; i < 60; ++i)
        client->postRaw("/v1/auth/login",
                        R"({"user_id":"u-ada","password":"wrong","pad":")" + std::string(900, 'p') + "\"}",
                        "application/json");
    const QString folder = home.path() + "/Library/Application Support/Oru/standin/";
    EXPECT_TRUE(QFile::exists(folder + "requests.jsonl.1"));
    EXPECT_LE(QFile(folder + "requests.jsonl").size(), 32 * 1024);
    EXPECT_LE(QFile(folder + "requests.jsonl.1").size(), 32 * 1024);
}

// A request whose head already says it will be refused is answered before one body byte is read: a 60 MB
// body without a sign-in costs nothing but its head.
TEST_F(HostileInputTest, TheSignInIsCheckedBeforeTheBodyIsRead)
{
    start("household");
    const std::string token = adminToken();
    const std::string sixtyMb = "Content-Type: application/json\r\nContent-Length: 60000000\r\n";
    const struct {
        const char* name;
        std::string head;
        int status;
        std::string detail;
    } cases[] = {
        {"no sign-in", "POST /v1/admin/model/set HTTP/1.1\r\n" + sixtyMb + "\r\n", 401, "Sign in first."},
        {"a made-up token",
         "POST /v1/admin/model/set HTTP/1.1\r\nAuthorization: Bearer made-up\r\n" + sixtyMb + "\r\n", 401,
         "Sign in first."},
        {"asking to go on first",
         "POST /v1/backup/schedule HTTP/1.1\r\nExpect: 100-continue\r\n" + sixtyMb + "\r\n", 401,
         "Sign in first."},
        {"a setup route once an admin exists", "POST /v1/backup/restore HTTP/1.1\r\n" + sixtyMb + "\r\n", 401,
         "Sign in first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(server->port());
        ASSERT_TRUE(raw.send(c.head)); // and not one byte of the body
        const std::string answer = raw.readAnswer();
        EXPECT_EQ(RawConnection::status(answer), c.status) << answer.substr(0, 200);
        EXPECT_EQ(jsonBody(answer)["detail"], c.detail);
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << "no invitation to send the body";
        EXPECT_TRUE(raw.closedByServer());
        const Json logged = lastLogged();
        EXPECT_EQ(logged["status"], c.status);
        EXPECT_EQ(logged["body"], "<not read>");
    }

    // Signed in, the same route reads its body as before; a body of too many values is refused unparsed.
    EXPECT_EQ(client->postRaw("/v1/admin/model/set", R"({"tier":"nope"})", "application/json", token).status,
              404);
    std::string wide = "[";
    for (int i = 0; i < 20000; ++i)
        wide += i ? ",[]" : "[]";
    wide += "]";
    const auto tooWide = client->postRaw("/v1/auth/login", wide, "application/json");
    EXPECT_EQ(tooWide.status, 400);
    EXPECT_EQ(tooWide.detail(), "The request body holds too many values.");
}

// Requests anyone may send (a sign-in, a path nobody serves) carry a few short texts: a larger body is
// refused from its length, before any of it is read or held.
TEST_F(HostileInputTest, OpenRoutesRefuseLargeBodiesFromTheHead)
{
    start("household");
    const std::string token = adminToken();
    const std::string large = "Content-Type: application/json\r\nContent-Length: 200000\r\n";
    const struct {
        const char* name;
        std::string head;
    } cases[] = {
        {"signing in", "POST /v1/auth/login HTTP/1.1\r\n" + large + "\r\n"},
        {"signing in, asking to go on first",
         "POST /v1/auth/login HTTP/1.1\r\nExpect: 100-continue\r\n" + large + "\r\n"},
        {"an unknown path", "POST /v1/no/such/thing HTTP/1.1\r\n" + large + "\r\n"},
        {"a path outside the API", "PUT /elsewhere HTTP/1.1\r\n" + large + "\r\n"},
        {"an open route with a session",
         "POST /v1/auth/logout HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n" + large + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(server->port());
        ASSERT_TRUE(raw.send(c.head)); // and not one byte of the body
        const std::string answer = raw.readAnswer();
        EXPECT_EQ(RawConnection::status(answer), 413) << answer.substr(0, 200);
        EXPECT_EQ(jsonBody(answer)["detail"], "The request body is too large.");
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << "no invitation to send the body";
        EXPECT_TRUE(raw.closedByServer());
        EXPECT_EQ(lastLogged()["status"], 413);
    }
    // A signed-in route still takes a body of that size.
    Json big = Json::object();
    big["enabled"] = true;
    big["notes"] = std::string(200 * 1024, 'n');
    EXPECT_EQ(client->post("/v1/vpn/remote-access", big, token).status, 200);
}

// Methods nobody serves are refused at once, from the head, and every refusal is in the log.
TEST_F(HostileInputTest, EveryRefusalIsAnsweredAtOnceAndLogged)
{
    start("household");
    const std::string token = adminToken();
    const struct {
        const char* name;
        std::string request;
        std::string method;
        int status;
    } cases[] = {
        {"an unknown method", "BREW /v1/onboarding/status HTTP/1.1\r\nHost: x\r\n\r\n", "BREW", 501},
        {"OPTIONS", "OPTIONS /v1/onboarding/status HTTP/1.1\r\nHost: x\r\n\r\n", "OPTIONS", 405},
        {"TRACE", "TRACE /v1/onboarding/status HTTP/1.1\r\nHost: x\r\n\r\n", "TRACE", 405},
        {"CONNECT", "CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: x\r\n\r\n", "CONNECT", 405},
        {"OPTIONS with a body", "OPTIONS * HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "OPTIONS", 405},
        {"a multipart body that can't be read",
         "POST /v1/backup/restore HTTP/1.1\r\nAuthorization: Bearer " + token +
             "\r\nContent-Type: multipart/form-data; boundary=zz\r\nContent-Length: 11\r\n\r\nnot a form!",
         "POST", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(server->port());
        ASSERT_TRUE(raw.send(c.request));
        // Well before the two seconds a kept connection may idle.
        const std::string answer = raw.readAnswer(1500ms);
        EXPECT_EQ(RawConnection::status(answer), c.status) << answer.substr(0, 200);
        const Json logged = lastLoggedFor(c.method);
        EXPECT_EQ(logged["method"], c.method);
        EXPECT_EQ(logged["status"], c.status);
    }
}

TEST_F(HostileInputTest, SlowClientsNeverLockOutTheProbe)
{
    startWithClock([](auto& o) {
        o.limits.connectionsPerClient = 8;
        o.limits.headTimeout = 10s;
        o.limits.idleTimeout = 5s;
    });
    // Far more half-sent requests than a client may hold.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port()));
        ASSERT_TRUE(slow.back()->send("GET /v1/onboarding/status HTTP/1.1\r\nX-Slow: "));
    }
    StandinClient probe(server->port());
    const auto answer = probe.get("/v1/onboarding/status");
    EXPECT_EQ(answer.status, 200);
    // The oldest ones made room.
    EXPECT_TRUE(slow.front()->closedByServer());

    // A head still unfinished after its time gets 408, however steadily its bytes trickle in.
    RawConnection trickle(server->port());
    ASSERT_TRUE(trickle.send("GET /v1/onboarding/status HTTP/1.1\r\n"));
    EXPECT_FALSE(trickle.closedByServer(200ms));
    for (int i = 0; i < 11; ++i) {
        m_now += 1000;
        ASSERT_TRUE(trickle.send("X"));
    }
    const std::string late = trickle.readAnswer();
    EXPECT_EQ(RawConnection::status(late), 408) << late;
    EXPECT_TRUE(trickle.closedByServer());

    // A body that stops arriving is dropped after the idle time.
    RawConnection stalled(server->port());
    ASSERT_TRUE(stalled.send("POST /v1/auth/login HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"user"));
    m_now += 4000;
    ASSERT_TRUE(stalled.send("_")) << stalled.readAnswer(100ms);
    EXPECT_FALSE(stalled.closedByServer(200ms));
    m_now += 6000;
    EXPECT_EQ(RawConnection::status(stalled.readAnswer()), 408);
}

TEST_F(HostileInputTest, ThePortCanBeTakenAfterAnImpostorAndNotShared)
{
    // An impostor that served a connection and closed first leaves its side in TIME-WAIT.
    const int port = freePort();
    {
        const int listener = bindPlain(port, false);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        RawConnection visitor(port);
        ASSERT_TRUE(visitor.connected());
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        ::close(accepted);
        ::close(listener);
        EXPECT_TRUE(visitor.closedByServer());
    }
    start("household", [port](auto& o) { o.port = port; });
    EXPECT_EQ(client->get("/v1/onboarding/status").status, 200);

    // Nobody can listen beside it, port sharing or not.
    for (const bool reusePort : {false, true}) {
        SCOPED_TRACE(reusePort ? "with port sharing" : "plain");
        const int other = bindPlain(port, reusePort);
        EXPECT_LT(other, 0);
        if (other >= 0)
            ::close(other);
    }
}

TEST_F(HostileInputTest, ListensWithAQueueForABurst)
{
    start("household");
    // Find our listening socket and ask the kernel how long its queue is.
    int backlog = -1;
    DIR* fds = ::opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int listening = 0;
        socklen_t optLen = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET ||
            ntohs(addr.sin_port) != server->port() ||
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) != 0 || !listening)
            continue;
        tcp_info info{};
        socklen_t infoLen = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLen) == 0)
            backlog = int(info.tcpi_sacked); // a listener reports its queue length here
    }
    ::closedir(fds);
    EXPECT_GE(backlog, 128);
}

TEST_F(HostileInputTest, FaultsSendExactlyWhatTheySay)
{
    start("household");
    const std::string token = adminToken();
    ASSERT_EQ(client
                  ->postRaw("/_standin/faults",
                            R"([{"path":"/v1/admin/status","status":503},
                                {"path":"/v1/admin/health","status":500,"body":"","content_type":"text/plain"},
                                {"path":"/v1/admin/metrics","status":404,"body":{"detail":{"code":7}}}])",
                            "application/json")
                  .status,
              200);
    const auto bare = client->get("/v1/admin/status", token);
    EXPECT_EQ(bare.status, 503);
    EXPECT_EQ(bare.body, "");
    EXPECT_EQ(bare.header("Content-Type"), "");
    const auto emptyText = client->get("/v1/admin/health", token);
    EXPECT_EQ(emptyText.status, 500);
    EXPECT_EQ(emptyText.body, "");
    EXPECT_EQ(emptyText.header("Content-Type"), "text/plain");
    const auto odd = client->get("/v1/admin/metrics", token);
    EXPECT_EQ(odd.status, 404);
    EXPECT_EQ(odd.json, Json::parse(R"({"detail":{"code":7}})"));
    // The library's own refusals still explain themselves.
    RawConnection raw(server->port());
    ASSERT_TRUE(raw.send("BREW /v1/onboarding/status HTTP/1.1\r\n\r\n"));
    const std::string answer = raw.readAnswer();
    EXPECT_GE(RawConnection::status(answer), 400);
    EXPECT_TRUE(jsonBody(answer)["detail"].is_string()) << answer;
}

TEST_F(HostileInputTest, RoutesOnTheRawPathAndDecodesSegmentsAfter)
{
    start("household");
    const std::string token = adminToken();
    const struct {
        const char* name;
        std::string method;
        std::string path;
        int status;
        std::string detail;
    } cases[] = {
        {"encoded slash joins no route", "GET", "/v1/admin%2Fstatus", 404, "Not found."},
        {"encoded slash in an id stays in the id", "GET", "/v1/devices/dev-ada-phone%2Fjoin", 404,
         "No such device."},
        {"encoded slash can't reach an icon", "GET", "/v1/nooks/nk-garden%2Ficon", 404, "Not found."},
        {"encoded letters in an id", "GET", "/v1/devices/dev-ada-%70hone", 200, ""},
        {"encoded slash can't pick a nook action", "POST", "/v1/nooks/nk-garden%2Fremove/x", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer =
            c.method == "GET" ? client->get(c.path, token) : client->post(c.path, Json::object(), token);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (!c.detail.empty()) {
            EXPECT_EQ(answer.detail(), c.detail);
        }
    }
    // The device with the encoded name is the one asked for.
    EXPECT_EQ(client->get("/v1/devices/dev-ada-%70hone", token).json["device"]["id"], "dev-ada-phone");
}

TEST_F(HostileInputTest, TemporaryFilesOfADeadSaveAreRemovedAtStart)
{
    // A child that is gone by now stands for the killed stand-in.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const QString data = home.path() + "/Library/Application Support/Oru/standin/";
    const QString support = home.path() + "/Library/Application Support/Oru/support/";
    QDir().mkpath(data);
    QDir().mkpath(support);
    const auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("{") == 1;
    };
    const QString dead = QString::number(child);
    const struct {
        QString path;
        bool kept;
    } files[] = {
        {data + "state.json.tmp." + dead, false},
        {support + "launch-key.tmp." + dead, false},
        {data + "state.json.tmp.1", true}, // a live writer's (init is always there)
        {data + "notes.tmp.txt", true},
    };
    for (const auto& f : files)
        ASSERT_TRUE(touch(f.path));
    start("household");
    for (const auto& f : files) {
        SCOPED_TRACE(f.path.toStdString());
        EXPECT_EQ(QFile::exists(f.path), f.kept);
    }
}

} // namespace
} // namespace oru::test
