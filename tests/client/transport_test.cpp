/*
 * Drives the client against scripted servers and raw TCP peers and checks what goes over the wire
 * and how each request ends: with an answer of some status, with a failure that has a type, a
 * cause and a reach, or with a cancelled wait. Time-outs run on the fixture's fake clock, so tests
 * first wait until a request has really reached a phase or a byte count and then advance the
 * clock. Later tests cover when a connection is used again, how large and how slow an answer may
 * be, and how big JSON is read on another thread.
 */
#include "app/client/oru_errors.h"
#include "client_fixture.h"
#include "engine/one_shot.h"
#include "raw_peer.h"
#include "tcp_relay.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace oru::test {
namespace {

using Phase = ServerTransport::Phase;
using namespace std::chrono_literals;

// Reads `path` and records how the wait ended: with an answer, as a failure, or cancelled.
QCoro::Task<> readAndRecord(OruClient& client, QString path, std::vector<std::string>& out)
{
    // The failure type is caught before the cancel, so a cancel that were also a connection error
    // would be recorded as a failure and the tests on lifetime would notice.
    try {
        auto reading = client.readMap(HttpRequest::get(path));
        co_await std::move(reading);
        out.push_back("resumed with an answer");
    } catch (const OruConnectionError&) {
        out.push_back("taken for a failure");
    } catch (const WaitCancelled&) {
        out.push_back("cancelled");
    }
}

class Transport : public ClientTest {};

TEST_F(Transport, EveryStatusIsAnAnswer)
{
    // A server that says 500 has still answered, so the result holds an answer and not a failure,
    // and detailText reads the sentence from its body.
    server.on("GET", "/v1/admin/status", ScriptedAnswer::json(500, R"({"detail":"boom"})"));
    const HttpResult result = get(QStringLiteral("/admin/status"));
    ASSERT_TRUE(result.answer);
    EXPECT_EQ(result.answer->status, 500);
    EXPECT_EQ(result.answer->detailText(), QStringLiteral("boom"));
    // The request said /admin/status; the client puts /v1 in front.
    EXPECT_EQ(server.lastRequest().target, "/v1/admin/status");
}

// --- request headers
// -------------------------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    // nullopt leaves the fixture's token as it is.
    std::optional<const char*> token;
    const char* windowPass; // nullptr: none
    bool noAuth;
    const char* authorization; // expected; nullptr: absent
    const char* window;        // expected; nullptr: absent
};

class RequestHeaders : public ClientTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(RequestHeaders, FollowTokenWindowPassAndNoAuth)
{
    const HeaderCase c = GetParam();
    if (c.token)
        token = QString::fromLatin1(*c.token);
    if (c.windowPass)
        client->setWindowPass(QString::fromLatin1(c.windowPass));
    client->setDeviceId(QStringLiteral("ins-0123456789abcdef0123456789abcdef"));
    client->setDeviceName(QStringLiteral("Server dashboard"));
    HttpRequest request = HttpRequest::get(QStringLiteral("/admin/status"));
    request.noAuth = c.noAuth;
    run(client->send(std::move(request)));

    const RecordedRequest seen = server.lastRequest();
    // Presence is checked apart from the value, so a header sent with nothing in it does not pass
    // for an absent one.
    EXPECT_EQ(seen.hasHeader("authorization"), c.authorization != nullptr);
    if (c.authorization) {
        EXPECT_EQ(seen.header("authorization"), c.authorization);
    }
    EXPECT_EQ(seen.hasHeader("x-oru-window"), c.window != nullptr);
    if (c.window) {
        EXPECT_EQ(seen.header("x-oru-window"), c.window);
    }
    // These travel whatever the auth choice.
    EXPECT_EQ(seen.header("x-oru-device"), "ins-0123456789abcdef0123456789abcdef");
    EXPECT_EQ(seen.header("x-oru-device-name"), "Server dashboard");
    EXPECT_EQ(seen.header("x-oru-can"), "code, lists, shown, day");
}

// noAuth takes away both the token and the window pass even when both are set, while a pass
// without a token travels alone. The last argument names each run after its case; GoogleTest wants
// such names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestHeaders,
    ::testing::Values(HeaderCase{"NoToken", std::nullopt, nullptr, false, nullptr, nullptr},
                      HeaderCase{"EmptyToken", "", nullptr, false, nullptr, nullptr},
                      HeaderCase{"Token", "tok", nullptr, false, "Bearer tok", nullptr},
                      HeaderCase{"TokenAndPass", "tok", "pass", false, "Bearer tok", "pass"},
                      HeaderCase{"PassOnly", std::nullopt, "pass", false, nullptr, "pass"},
                      HeaderCase{"NoAuth", "tok", "pass", true, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// No id or name has been set on the client here. Neither header is sent then, not even a blank
// one, while x-oru-can goes along all the same.
TEST_F(Transport, WithoutIdentityNoDeviceHeadersAreSent)
{
    get(QStringLiteral("/admin/status"));
    const RecordedRequest seen = server.lastRequest();
    EXPECT_FALSE(seen.hasHeader("x-oru-device"));
    EXPECT_FALSE(seen.hasHeader("x-oru-device-name"));
    EXPECT_EQ(seen.header("x-oru-can"), "code, lists, shown, day");
}

// Headers the client sets itself win over the caller's of the same name; a header it does not
// know, like X-Extra, passes through.
TEST_F(Transport, CallerHeadersStayUnlessAHookSetsTheSameHeader)
{
    token = QStringLiteral("mine");
    run(client->send(HttpRequest::get(QStringLiteral("/admin/status"))
                         .withHeader("x-oru-can", "everything")
                         .withHeader("authorization", "Bearer theirs")
                         .withHeader("X-Extra", "kept")));
    const RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.header("x-oru-can"), "code, lists, shown, day");
    EXPECT_EQ(seen.header("authorization"), "Bearer mine");
    EXPECT_EQ(seen.header("x-extra"), "kept");
    // The caller's value was replaced, not joined by a second one, which would leave the server to
    // choose between two tokens.
    EXPECT_EQ(seen.headers.count("authorization"), 1u);
}

TEST_F(Transport, HeaderValuesCannotStartNewHeaderLines)
{
    // A line break inside a value would end the header line, and the rest would be read as a
    // header of its own. Breaks are taken out and what is left is joined, so tok and the text
    // after the break end up in one value.
    token = QStringLiteral("tok\r\nX-Injected-Token: 1");
    client->setDeviceName(QStringLiteral("Server\r\nX-Injected-Name: 1"));
    client->setWindowPass(QStringLiteral("pass\nX-Injected-Pass: 1"));
    // The explicit length is needed because the first value holds a NUL, at which a plain C string
    // would end. The second header has the break in its name instead of its value.
    run(client->send(HttpRequest::get(QStringLiteral("/admin/status"))
                         .withHeader("X-Extra", QByteArray("a\0\r\nX-Injected-Extra: 1", 24))
                         .withHeader("Bad Name\r\nX-Injected-Key", "1")));
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest seen = server.lastRequest();
    // The names are searched, not the values: the text may survive inside a value but must not
    // turn up as a header.
    for (const auto& [name, value] : seen.headers)
        EXPECT_EQ(name.find("x-injected"), std::string::npos) << name;
    EXPECT_EQ(seen.header("authorization"), "Bearer tokX-Injected-Token: 1");
    EXPECT_EQ(seen.header("x-oru-device-name"), "ServerX-Injected-Name: 1");
    EXPECT_EQ(seen.header("x-oru-window"), "passX-Injected-Pass: 1");
}

// --- redirects, JSON, paths
// ------------------------------------------------------------------------------------

TEST_F(Transport, ARedirectIsAnsweredAsIsAndNothingFollowsIt)
{
    // A second server stands where the redirect points. If the redirect were followed, its request
    // count would rise, and the token and the pass could go there too.
    ScriptedHttpServer elsewhere;
    ScriptedAnswer redirect = ScriptedAnswer::text(302, "");
    redirect.headers = {{"Location", elsewhere.baseUrl().toStdString() + "/v1/collect"}};
    server.on("GET", "/v1/admin/status", redirect);
    token = QStringLiteral("secret-token");
    client->setWindowPass(QStringLiteral("secret-pass"));

    const HttpResult result = get(QStringLiteral("/admin/status"));
    ASSERT_TRUE(result.answer);
    EXPECT_EQ(result.answer->status, 302);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
    // For readMap a 302 is one more status that gives the empty map, and it must not lead to the
    // other server either.
    EXPECT_TRUE(run(client->readMap(HttpRequest::get(QStringLiteral("/admin/status")))).empty());
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

struct BodyCase {
    const char* name;
    const char* contentType;
    const char* body;
    bool raw;
    // Tells what the content type says, not whether the body could be decoded: BrokenJson counts
    // as JSON and still has null as its data.
    bool isJson;
    const char* data; // expected decoded body as JSON text
};

class AnswerBodies : public ClientTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(AnswerBodies, AreDecodedOnlyWhenTheAnswerSaysJson)
{
    const BodyCase c = GetParam();
    // json() brings a JSON content type with it, so the case's own type is put in afterwards.
    ScriptedAnswer answer = ScriptedAnswer::json(200, c.body);
    answer.contentType = c.contentType;
    server.on("GET", "/v1/x", answer);
    HttpRequest request = HttpRequest::get(QStringLiteral("/x"));
    request.rawBytes = c.raw;
    const HttpResult result = run(client->send(std::move(request)));
    ASSERT_TRUE(result.answer);
    EXPECT_EQ(result.answer->isJson, c.isJson);
    EXPECT_EQ(result.answer->data.dump(), c.data);
    EXPECT_EQ(result.answer->body.toStdString(), c.body) << "the bytes are always there";
}

// A type counts as JSON also with a charset behind it or as problem+json. A body that cannot be
// parsed, a type that is not JSON and a request for raw bytes all leave the data at null. In the
// raw case isJson stays true, since it follows the content type.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerBodies,
    ::testing::Values(BodyCase{"Json", "application/json", R"({"a":1})", false, true, R"({"a":1})"},
                      BodyCase{"JsonCharset", "application/json; charset=utf-8", "[1]", false, true, "[1]"},
                      BodyCase{"ProblemJson", "application/problem+json", R"({"a":1})", false, true,
                               R"({"a":1})"},
                      BodyCase{"PlainText", "text/plain", R"({"a":1})", false, false, "null"},
                      BodyCase{"Html", "text/html", "<p>{}</p>", false, false, "null"},
                      BodyCase{"BrokenJson", "application/json", "{nope", false, true, "null"},
                      BodyCase{"RawBytes", "application/json", R"({"a":1})", true, true, "null"}),
    [](const auto& info) { return std::string(info.param.name); });

// A proven server that answers with megabytes of tiny values: each would cost a parsed node, so the answer
// reads as "no JSON" (every method applies its fallback) instead of being built value by value.
TEST_F(Transport, AnAnswerOfTooManyValuesIsNotParsed)
{
    // Each empty list takes three bytes with its comma, so count elements make 3 * count + 1
    // bytes. In the first case below that is 2796201 elements in 8388604 bytes, just under 8 MiB.
    const auto listOf = [](std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i)
            text += i ? ",[]" : "[]";
        return text + "]";
    };
    // The second case has kMaxJsonValues elements, and the list around them makes it one value
    // more. The third shows that a list of 20000 is still parsed, so the limit does not get in the
    // way of ordinary answers.
    const struct {
        const char* what;
        std::string body;
        bool parsed;
    } cases[] = {
        {"8 MB of empty lists", listOf(8 * 1024 * 1024 / 3 - 1), false},
        {"just past the count", listOf(std::size_t(kMaxJsonValues)), false},
        {"a long but ordinary list", listOf(20000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.on("GET", "/v1/x", ScriptedAnswer::json(200, c.body));
        const HttpResult result = run(client->send(HttpRequest::get(QStringLiteral("/x"))));
        ASSERT_TRUE(result.answer);
        EXPECT_EQ(result.answer->data.is_array(), c.parsed);
        // Decoding on demand has to keep to the same limit; otherwise the values could still be
        // built through this second way.
        EXPECT_EQ(result.answer->decodeJson().has_value(), c.parsed);
    }
    server.on("GET", "/v1/admin/status", ScriptedAnswer::json(200, listOf(8 * 1024 * 1024 / 3 - 1)));
    EXPECT_TRUE(run(client->readMap(HttpRequest::get(QStringLiteral("/admin/status")))).empty());
}

TEST_F(Transport, IdsTravelAsOneSegmentAndQueryValuesAreEncodedByUs)
{
    // The slash, space, question mark and hash would each change how the address is read. Encoded,
    // the whole id stays one segment.
    EXPECT_EQ(pathSegment(QStringLiteral("a/b c?d#e")), QStringLiteral("a%2Fb%20c%3Fd%23e"));
    // No pairs give no text at all, so a path without a query gets no lone question mark.
    EXPECT_EQ(queryString({}), QString());
    // The dots stay as they are, but with both slashes encoded x/../y is a single segment and
    // cannot climb out of /devices/.
    const QString path = QStringLiteral("/devices/") + pathSegment(QStringLiteral("x/../y")) +
                         queryString({{QStringLiteral("q"), QStringLiteral("a&b=c d")},
                                      {QStringLiteral("n"), QStringLiteral("1")}});
    get(path);
    // Checked as the server saw it: nothing on the way decoded or shortened the path, or encoded
    // it a second time.
    EXPECT_EQ(server.lastRequest().target, "/v1/devices/x%2F..%2Fy?q=a%26b%3Dc%20d&n=1");
}

TEST_F(Transport, WithoutABaseNothingIsSent)
{
    // Without a base the request ends as a failure; no default address is tried in its place.
    client->setBaseUrl(QString());
    const HttpResult result = get(QStringLiteral("/admin/status"));
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(server.requestCount(), 0u);
}

// --- answers the hooks turn into failures
// ------------------------------------------------------------------------

struct GateCase {
    const char* name;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* body;
    int answerStatus;     // 0: the request fails
    const char* sentence; // for failures
};

const char* const kAway =
    "Away-from-home access is turned off. Oru will reconnect when you're back on your home Wi-Fi.";
const char* const kNotPaired =
    "This device isn't paired with your Oru. Pair it from a device that is, or at home.";

class GateAnswers : public ClientTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateAnswers, FailTheRequestOnlyWhenTheySaySo)
{
    const GateCase c = GetParam();
    ScriptedAnswer answer = ScriptedAnswer::json(c.status, c.body);
    answer.headers = c.headers;
    server.on("GET", "/v1/x", answer);
    const HttpResult result = get(QStringLiteral("/x"));
    // A status here means that the headers and the body do not amount to a refusal, and the answer
    // must come through with its own status.
    if (c.answerStatus) {
        ASSERT_TRUE(result.answer);
        EXPECT_EQ(result.answer->status, c.answerStatus);
        return;
    }
    ASSERT_TRUE(result.failure);
    // An ASSERT, because the next line reads the status through the failure's answer.
    ASSERT_TRUE(result.failure->answer) << "the failure carries the answer";
    EXPECT_EQ(result.failure->answer->status, c.status);
    EXPECT_EQ(text(client->describe(*result.failure)), c.sentence);
}

// Away access counts as off for a 403 with the header value off or a JSON true in the body; the
// number 1 in the body or the same header on a 200 changes nothing. The device gate fails a
// request even at status 200. Its header is a list parted by commas in which refused must stand as
// a whole entry, so "code, refused" fails the request and "refused-soon" does not.
INSTANTIATE_TEST_SUITE_P(
    Table, GateAnswers,
    ::testing::Values(
        GateCase{"AwayHeader", 403, {{"X-Oru-Away-Access", "off"}}, "{}", 0, kAway},
        GateCase{"AwayBody", 403, {}, R"({"away_access_off":true})", 0, kAway},
        GateCase{"AwayBodyNotTrue", 403, {}, R"({"away_access_off":1})", 403, nullptr},
        GateCase{"PlainForbidden", 403, {}, R"({"detail":"no"})", 403, nullptr},
        GateCase{"AwayHeaderOn", 403, {{"X-Oru-Away-Access", "on"}}, "{}", 403, nullptr},
        GateCase{"AwayHeaderNot403", 200, {{"X-Oru-Away-Access", "off"}}, "{}", 200, nullptr},
        GateCase{"DeviceRefused", 200, {{"X-Oru-Device-Gate", "refused"}}, "{}", 0, kNotPaired},
        GateCase{
            "DeviceRefusedAmongOthers", 403, {{"X-Oru-Device-Gate", "code, refused"}}, "{}", 0, kNotPaired},
        GateCase{"DeviceNeedsCode", 403, {{"X-Oru-Device-Gate", "code"}}, "{}", 403, nullptr},
        GateCase{
            "DeviceVerdictComparedWhole", 403, {{"X-Oru-Device-Gate", "refused-soon"}}, "{}", 403, nullptr},
        GateCase{"ReachHeaderIgnored", 200, {{"X-Oru-Reach", "away"}}, "{}", 200, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, AwayOffFailuresAreMarkedAwayOff)
{
    // The server did answer, yet the failure is marked awayOff, so a caller can tell this refusal
    // from a connection problem without comparing sentences.
    ScriptedAnswer answer = ScriptedAnswer::json(403, R"({"away_access_off":true})");
    server.on("GET", "/v1/x", answer);
    const HttpResult result = get(QStringLiteral("/x"));
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->reach, ReachFailure::awayOff);
}

// --- time-outs
// ---------------------------------------------------------------------------------------------------

TEST_F(Transport, NothingListeningIsNothingAnswered)
{
    // Nothing listens on that port, so the failure comes without the clock being moved.
    client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
    const HttpResult result = get(QStringLiteral("/x"));
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->reach, ReachFailure::nothingAnswered);
    EXPECT_EQ(client->describe(*result.failure), reachReason(ReachFailure::nothingAnswered, false));
}

TEST_F(Transport, ASilentServerRunsIntoTheReceiveTimeOut)
{
    ScriptedAnswer held = ScriptedAnswer::json(200, "{}");
    held.hold = true;
    server.on("GET", "/v1/x", held);
    auto task = client->send(HttpRequest::get(QStringLiteral("/x")));
    // The receive time-out belongs to the receiving phase. The clock must not move before the
    // request is in it, or the time would count towards an earlier phase.
    ASSERT_TRUE(waitForPhase(Phase::receiving));
    // One millisecond short of the limit the request must still be in flight; the next millisecond
    // ends it.
    clock.advance(timings.receiveTimeout - 1ms);
    ASSERT_EQ(client->transport().phases().size(), 1) << "not before its time";
    clock.advance(1ms);
    const HttpResult result = run(std::move(task));
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->type, TransportFailure::Type::receiveTimeout);
    // The connection was made and the request sent, so the reason is other and not
    // nothingAnswered.
    EXPECT_EQ(client->describe(*result.failure), reachReason(ReachFailure::other));
}

TEST_F(Transport, BusyRequestsHoldUpNoOtherRequestAndNoTimerMisfires)
{
    ScriptedAnswer held = ScriptedAnswer::json(200, R"({"ok":true})");
    held.hold = true;
    server.on("GET", "/v1/busy", held);
    server.on("GET", "/v1/quick", ScriptedAnswer::json(200, R"({"quick":true})"));
    std::vector<QCoro::Task<HttpResult>> busy;
    for (int i = 0; i < 7; ++i) // more than a connection pool of six would hold
        busy.push_back(client->send(HttpRequest::get(QStringLiteral("/busy"))));
    // Both sides are waited for: the server has seven requests, and the client has moved all seven
    // on to receiving, where the connect time-out no longer applies.
    ASSERT_TRUE(server.waitForRequests(7));
    ASSERT_TRUE(waitForPhase(Phase::receiving, 7));

    // A connect timer left running after its connection was made would end the seven requests
    // here.
    clock.advance(timings.connectTimeout * 2);
    EXPECT_EQ(client->transport().phases().count(Phase::receiving), 7)
        << "waiting for an answer is not silence";
    // Sent while the seven are still held, so it must not have to wait for one of their
    // connections.
    const HttpResult quick = get(QStringLiteral("/quick"));
    ASSERT_TRUE(quick.answer);
    EXPECT_EQ(quick.answer->status, 200);

    // Once released, all seven must get their answers, which shows that neither the clock nor the
    // quick request disturbed them.
    server.release();
    for (auto& task : busy)
        EXPECT_TRUE(run(std::move(task)).answer);
}

TEST_F(Transport, AStalledUploadRunsIntoItsSendTimeOut)
{
    TcpRelay silent; // accepts, never reads
    client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.port()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        // The block closes the file at its end, so all its bytes are written out before the client
        // opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 48 pieces of 1 MiB are more than the buffers between the client and the relay take in,
        // so the upload stalls while sending. A small file would be gone at once and the request
        // would move on to receiving.
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 48; ++i)
            file.write(chunk);
    }
    HttpRequest request =
        HttpRequest::withMethod("POST", QStringLiteral("/backup/restore")).withSendTimeout(15s);
    request.form = MultipartForm{{}, "archive", path, QStringLiteral("big.bin")};
    auto task = client->send(std::move(request));
    ASSERT_TRUE(waitForPhase(Phase::sending));
    // The request's own send time-out is used up while it is stuck in the sending phase, so the
    // failure names sending and not receiving.
    clock.advance(15s);
    const HttpResult result = run(std::move(task));
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->type, TransportFailure::Type::sendTimeout);
    EXPECT_EQ(result.failure->reach, ReachFailure::other);
}

// --- uploads
// -----------------------------------------------------------------------------------------------------

TEST_F(Transport, AFormStreamsItsFileWithTheOtherFields)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("home \"2026\".oru"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 13 bytes with a NUL in the middle. The length has to be given, and the upload must not
        // stop at the NUL.
        file.write("ARCHIVE\0BYTES", 13);
    }
    HttpRequest request = HttpRequest::withMethod("POST", QStringLiteral("/backup/restore"));
    request.form = MultipartForm{
        {{"passphrase", "correct horse"}}, "archive", path, QStringLiteral("home \"2026\".oru")};
    const HttpResult result = run(client->send(std::move(request)));
    ASSERT_TRUE(result.answer);
    const RecordedRequest seen = server.lastRequest();
    // The recorder lists the plain field along with the file, so two parts are expected. They are
    // told apart by name, so their order does not matter.
    ASSERT_EQ(seen.files.size(), 2u);
    for (const RecordedFile& part : seen.files) {
        if (part.name == "archive") {
            EXPECT_EQ(part.content, std::string("ARCHIVE\0BYTES", 13));
            EXPECT_EQ(part.contentType, "application/octet-stream");
            // A quote would end the quoted file name in the part's header, so it travels as %22,
            // while the spaces stay.
            EXPECT_EQ(part.filename, "home %222026%22.oru");
        } else {
            EXPECT_EQ(part.name, "passphrase");
            EXPECT_EQ(part.content, "correct horse");
        }
    }
}

TEST_F(Transport, AFormWhoseFileCannotBeReadSendsNothing)
{
    // A FIFO put in place of the chosen file would hold open() until someone writes to it.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("swapped.oru"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // That a path exists is not enough: the FIFO, the folder and the device all exist but are no
    // regular files, and reading /dev/zero would not come to an end.
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"missing", QStringLiteral("/nonexistent/dir/x.oru")},
        {"a FIFO", fifo},
        {"a folder", dir.path()},
        {"a device", QStringLiteral("/dev/zero")},
        {"no name", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest request = HttpRequest::withMethod("POST", QStringLiteral("/backup/restore"));
        request.form = MultipartForm{{}, "archive", c.path, QStringLiteral("x.oru")};
        const HttpResult result = run(client->send(std::move(request)));
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->cause, TransportFailure::Cause::unreadableFile);
        // The count stays 0 through all the cases. The file is looked at before anything is sent,
        // so the server does not see half a form.
        EXPECT_EQ(server.requestCount(), 0u);
    }
}

// --- lifetime
// ----------------------------------------------------------------------------------------------------

// A caller still waiting when the client goes is cancelled, not answered: none of its code after the wait
// runs (it would run on an owner being destroyed), and the cancel is not a failure to report.
TEST_F(Transport, CallersStillWaitingWhenTheClientGoesAreCancelledNotAnswered)
{
    ScriptedAnswer held = ScriptedAnswer::json(200, "{}");
    held.hold = true;
    server.on("GET", "/v1/x", held);
    std::vector<std::string> seen;
    // The returned task is dropped, but the coroutine has already started and goes on by itself.
    // It writes into seen, which therefore has to outlive it.
    readAndRecord(*client, QStringLiteral("/x"), seen);
    ASSERT_TRUE(server.waitForRequests(1));
    // No event loop turns between this line and the check, so the cancel has to happen while the
    // client is being destroyed.
    client.reset();
    EXPECT_EQ(seen, std::vector<std::string>{"cancelled"}) << "at once, while the client was going";
}

TEST_F(Transport, AClosedTransportCancelsEveryLaterRequest)
{
    // The client itself stays alive; its transport alone is closed, and a request made afterwards
    // must not wait for anything.
    client->transport().shutdown();
    std::vector<std::string> seen;
    // The lambda takes parameters and captures nothing: the lambda object is gone after this
    // statement, while parameters are kept with the coroutine. What the two references point to is
    // held by the test.
    [](OruClient& c, std::vector<std::string>& out) -> QCoro::Task<> {
        try {
            auto sending = c.send(HttpRequest::get(QStringLiteral("/x")));
            co_await std::move(sending);
            out.push_back("resumed");
        } catch (const WaitCancelled&) {
            out.push_back("cancelled");
        }
    }(*client, seen);
    // Checked without turning the event loop, so the cancel comes as soon as the request is made.
    EXPECT_EQ(seen, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(server.requestCount(), 0u);
}

// --- how answers are framed
// --------------------------------------------------------------------------------------

struct FramingCase {
    const char* name;
    const char* raw;
    int status;       // 0: the request fails
    const char* body; // for answers
};

class AnswerFraming : public ClientTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(AnswerFraming, IsReadToTheEndOfTheAnswer)
{
    const FramingCase c = GetParam();
    // The peer sends these bytes as they stand, so each case decides the framing itself, broken
    // framing included.
    RawPeer peer{QByteArray(c.raw)};
    client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.port()));
    const HttpResult result = get(QStringLiteral("/x"));
    if (!c.status) {
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->reach, ReachFailure::other);
        return;
    }
    // The text after the check is put together just when the check fails, which is when there is a
    // failure to read.
    ASSERT_TRUE(result.answer) << text(result.failure->what);
    EXPECT_EQ(result.answer->status, c.status);
    EXPECT_EQ(result.answer->body.toStdString(), c.body);
}

// The body ends by its length, by the last chunk or by the close. In the chunked case the sizes 5
// and 6 give hello and world with its leading space; the extension ;x=1 and the trailer T: 1 are
// no part of the body. The 100 answer is passed over and the 201 behind it counts. CutShort
// promises 50 bytes and brings 4, which is a failure and not a short success.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerFraming,
    ::testing::Values(
        FramingCase{"Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        FramingCase{"Chunked",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n "
                    "world\r\n0\r\nT: 1\r\n\r\n",
                    200, "hello world"},
        FramingCase{"UntilClose", "HTTP/1.0 404 Not Found\r\n\r\ngone", 404, "gone"},
        FramingCase{"InterimFirst",
                    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", 201,
                    "ok"},
        FramingCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        FramingCase{"CutShort", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhalf", 0, nullptr},
        FramingCase{"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", 0, nullptr},
        FramingCase{"ClosedSilently", "", 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, AnAnswerToHeadHasNoBodyWhateverItsLengthSays)
{
    // In an answer to HEAD the length tells what a GET would have brought. A reader that went by
    // it would wait for five bytes that do not come.
    RawPeer peer{QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n")};
    client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.port()));
    const HttpResult result = run(client->send(HttpRequest::withMethod("HEAD", QStringLiteral("/x"))));
    ASSERT_TRUE(result.answer);
    EXPECT_EQ(result.answer->status, 200);
    EXPECT_TRUE(result.answer->body.isEmpty());
}

// --- kept connections
// ---------------------------------------------------------------------------------------------------------

class KeptConnections : public ClientTest {
public:
    // For the table's steps.
    using ClientTest::client;
    using ClientTest::clock;
    using ClientTest::get;
    using ClientTest::timings;

protected:
    void useServer(int port) { client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }
    int kept() { return client->transport().keptConnections(); }
};

struct KeepCase {
    const char* name;
    const char* raw;
    int status;
    bool reused;
    // Without this GoogleTest would print the case as raw bytes.
    friend void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }
};

class KeptAfter : public KeptConnections, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeptAfter, OnlyAnAnswerThatLeavesTheConnectionInStep)
{
    const KeepCase c = GetParam();
    RawPeer peer{QByteArray(c.raw), RawPeer::Then::answerEach};
    useServer(peer.port());
    // One after the other, so the second read can use the connection that the first left behind.
    for (int i = 0; i < 2; ++i) {
        const HttpResult result = get(QStringLiteral("/x"));
        ASSERT_TRUE(result.answer) << text(result.failure->what);
        EXPECT_EQ(result.answer->status, c.status);
    }
    // The peer's own count decides: one connection if the first was used again, two if it was not.
    EXPECT_EQ(peer.connections(), c.reused ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptAfter,
    ::testing::Values(
        KeepCase{"Length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, true},
        KeepCase{"Chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 200,
                 true},
        KeepCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", 204, true},
        KeepCase{"ErrorStatus", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404, true},
        KeepCase{"ServerSaysClose", "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 2\r\n\r\nok",
                 200, false},
        KeepCase{"Http10", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, false},
        KeepCase{"BytesAfterTheAnswer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1", 200,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
    const char* name;
    // The step that should make both kept connections go. It gets the running test and the peer,
    // as some steps act on the client's side and one on the server's.
    std::function<void(KeptConnections&, RawPeer&)> end;
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class KeptUntil : public KeptConnections, public ::testing::WithParamInterface<EndCase> {};

TEST_P(KeptUntil, ThenTheNextReadOpensANewConnection)
{
    RawPeer peer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", RawPeer::Then::answerEach};
    // What this path answers is no HTTP, so a request for it fails although the peer is up and
    // keeps answering the others.
    peer.answerFor("/v1/broken", "SSH-2.0-OpenSSH\r\n\r\n");
    useServer(peer.port());
    // Two at once: two connections, both kept.
    auto first = client->send(HttpRequest::get(QStringLiteral("/a")));
    // Started before the first has been waited for, so the first connection is still busy and a
    // second one is opened.
    auto second = client->send(HttpRequest::get(QStringLiteral("/b")));
    ASSERT_TRUE(run(std::move(first)).answer);
    ASSERT_TRUE(run(std::move(second)).answer);
    ASSERT_EQ(kept(), 2);

    GetParam().end(*this, peer);
    // Polled, because a close by the peer reaches the client through the event loop and not at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept() == 0; }, 10000)) << kept() << " still kept";
    // Counted after the step, since a step may use or open connections of its own, as the failing
    // request does.
    const int before = peer.connections();
    ASSERT_TRUE(get(QStringLiteral("/c")).answer);
    EXPECT_EQ(peer.connections(), before + 1);
}

// The idle time is used up to the exact millisecond. A failed request costs not just its own
// connection but also the idle one beside it, and new TLS checks drop what was accepted under the
// old ones.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptUntil,
    ::testing::Values(
        EndCase{"ItsIdleTimePassed",
                [](KeptConnections& t, RawPeer&) { t.clock.advance(t.timings.keptConnectionIdle); }},
        EndCase{"TheServerClosedIt", [](KeptConnections&, RawPeer& peer) { peer.closeAll(); }},
        EndCase{"ARequestBesideItFailed",
                [](KeptConnections& t, RawPeer&) { EXPECT_TRUE(t.get(QStringLiteral("/broken")).failure); }},
        EndCase{"TheTlsChecksChanged",
                [](KeptConnections& t, RawPeer&) { t.client->transport().setTlsChecks({}); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeptConnections, AReadTheServerHungUpOnGoesAgainButAChangeNeverRidesAKeptOne)
{
    // Each connection gives one answer; a second request on it is met with a hang-up.
    RawPeer peer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", RawPeer::Then::answerOnce};
    useServer(peer.port());
    ASSERT_TRUE(get(QStringLiteral("/x")).answer);
    ASSERT_EQ(kept(), 1);
    // The kept connection is hung up on as the read arrives (its keep-alive ran out): sent again on a new
    // one.
    const HttpResult again = get(QStringLiteral("/x"));
    ASSERT_TRUE(again.answer) << text(again.failure->what);
    // Two connections for two reads: the kept one was lost, and the read was repeated on one new
    // connection without the caller noticing.
    EXPECT_EQ(peer.connections(), 2);
    ASSERT_EQ(kept(), 1);

    // A request that changes something could have been carried out before the hang-up: it goes on a new
    // connection, and so is never sent twice.
    const HttpResult change = run(client->send(HttpRequest::postEmpty(QStringLiteral("/x"))));
    ASSERT_TRUE(change.answer);
    // One connection was kept and free at this point, so a count of 3 shows that the change did
    // not use it.
    EXPECT_EQ(peer.connections(), 3);
}

// What we accept may change while a session is kept: it is checked again before a request goes on it, and a
// refused one never carries the request.
TEST_F(KeptConnections, AKeptSessionIsCheckedAgainBeforeARequestGoesOnIt)
{
    QTemporaryDir dir;
    const SelfSignedCertificate cert = makeSelfSignedCertificate(dir.path());
    RawPeer peer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", RawPeer::Then::answerEach, &cert.files};
    client->setBaseUrl(QStringLiteral("https://127.0.0.1:%1").arg(peer.port()));
    bool accept = true;
    int checks = 0;
    TlsChecks tls;
    // The certificate is self-signed, so the usual verification does not accept it. This lets the
    // handshake go on and leaves the decision to validate.
    tls.acceptUnverified = [](const QSslCertificate&, const QString&, int) { return true; };
    // Holds accept and checks by reference, so the test can change the verdict while a session is
    // kept and can see how often it was asked.
    tls.validate = [&](const std::optional<QSslCertificate>& seen, const QString&, int) {
        ++checks;
        return seen.has_value() && accept;
    };
    client->transport().setTlsChecks(tls);

    ASSERT_TRUE(get(QStringLiteral("/x")).answer);
    ASSERT_EQ(kept(), 1);
    // Taken between the two reads, so the checks made for the handshake are not mistaken for the
    // one on the kept session.
    const int checksBefore = checks;
    ASSERT_TRUE(get(QStringLiteral("/x")).answer);
    // Still one connection, so the further check below cannot come from a new handshake.
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_GT(checks, checksBefore) << "the kept session was taken unchecked";

    accept = false;
    const HttpResult refused = get(QStringLiteral("/x"));
    ASSERT_TRUE(refused.failure);
    // Turned down by validate, the request ends with the same cause as a handshake that failed.
    EXPECT_EQ(refused.failure->cause, TransportFailure::Cause::tlsHandshake);
    EXPECT_EQ(peer.requests(), 2) << "a refused session carried the request";
    // The session that was turned down is dropped, not put back for a later request.
    EXPECT_EQ(kept(), 0);
}

// --- bounds: size and time
// --------------------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    QByteArray raw;
    bool rawBytes; // the request asks for bytes
    bool answered; // else it fails as too large
};

// The body is no real JSON, which does not matter here: the limit counts bytes, and an answer that
// cannot be parsed is still an answer.
QByteArray withLength(qint64 bytes)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(bytes) + "\r\n\r\n" + QByteArray(bytes, 'x');
}

// One interim answer is 94 bytes long, far below a head limit of 512, but eight of them make 752.
// They fit one by one and not when counted together.
QByteArray interimAnswers(int count)
{
    return QByteArray("HTTP/1.1 100 Continue\r\nX-Pad: " + QByteArray(60, 'p') + "\r\n\r\n").repeated(count) +
           "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
}

class AnswerLimits : public ClientTest, public ::testing::WithParamInterface<LimitCase> {};

// Head 512 bytes, JSON 1000, bytes 4000: whatever answers can never make us hold more than that.
TEST_P(AnswerLimits, AnAnswerOverItsLimitFailsAndIsNeverCutShortIntoASuccess)
{
    const LimitCase c = GetParam();
    // The client already exists here, so the limits have to reach it through the fixture's
    // timings, and before the request is sent.
    timings.answerLimits.headBytes = 512;
    timings.answerLimits.jsonBodyBytes = 1000;
    timings.answerLimits.byteBodyBytes = 4000;
    RawPeer peer{c.raw};
    client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.port()));
    HttpRequest request = HttpRequest::get(QStringLiteral("/x"));
    if (c.rawBytes)
        request.asRawBytes();
    const HttpResult result = run(client->send(std::move(request)));
    if (c.answered) {
        ASSERT_TRUE(result.answer) << text(result.failure->what);
        EXPECT_EQ(result.answer->status, 200);
        return;
    }
    // A body cut off at its limit and passed on as a success would be caught here, with its size
    // in the message.
    ASSERT_TRUE(result.failure) << "an answer of " << result.answer->body.size() << " bytes";
    EXPECT_EQ(result.failure->cause, TransportFailure::Cause::answerTooLarge) << text(result.failure->what);
    EXPECT_EQ(result.failure->reach, ReachFailure::other);
}

// The limits are inclusive: 1000 bytes pass and 1001 do not, and for raw bytes 4000 and 4001
// likewise. Chunk sizes are hexadecimal, so 258 means 600, and two chunks that would each fit add
// up to 1200. A huge length or chunk size is refused on its announcement, though three bytes
// follow. Error pages and answers that end with the close are measured too, and a head that never
// ends fails once it is past 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerLimits,
    ::testing::Values(
        LimitCase{"JsonAtItsLimit", withLength(1000), false, true},
        LimitCase{"JsonOneByteOver", withLength(1001), false, false},
        LimitCase{"LengthFarBeyondIsRefusedBeforeItsBody",
                  "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\nabc", false, false},
        LimitCase{"ChunksAddingUpPastIt",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n258\r\n" + QByteArray(600, 'a') +
                      "\r\n258\r\n" + QByteArray(600, 'b') + "\r\n0\r\n\r\n",
                  false, false},
        LimitCase{"OneHugeChunkSize",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\nabc", false,
                  false},
        LimitCase{"UntilClosePastIt", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(1001, 'u'), false, false},
        LimitCase{"ErrorPagesToo",
                  "HTTP/1.0 500 Oops\r\nContent-Type: text/html\r\n\r\n" + QByteArray(1001, 'e'), false,
                  false},
        LimitCase{"HeadPastItsLimit", "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(600, 'h') + "\r\n\r\n", false,
                  false},
        LimitCase{"HeadWithoutAnEnd", "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(600, 'h'), false, false},
        LimitCase{"InterimAnswersShareTheHeadLimit", interimAnswers(8), false, false},
        LimitCase{"BytesMayGoPastTheJsonLimit", withLength(4000), true, true},
        LimitCase{"BytesOverTheirOwnLimit", withLength(4001), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, AnExportOverItsLimitIsAFailedExportNotAShortFile)
{
    timings.answerLimits.byteBodyBytes = 4000;
    // There is neither a length nor chunks, so the end is known only when the connection closes.
    // The limit of 4000 has to act while the 5000 bytes come in.
    RawPeer peer{"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + QByteArray(5000, 'z')};
    client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.port()));
    const ExportResult result = run(client->exportBackup(QStringLiteral("pw")));
    EXPECT_FALSE(result.ok);
    // No partial bytes are handed over; written to a file they would look like a complete backup.
    EXPECT_FALSE(result.bytes);
    EXPECT_EQ(result.message, reachReason(ReachFailure::other));
}

// A server that sends one byte every 20 s never runs into the receive time-out; the deadline ends it.
class DrippedAnswers : public ClientTest {
protected:
    // Starts the request, then feeds the answer one byte per step until `steps` bytes went in or it ended.
    // Answers whether the request was still in flight after each step.
    QList<bool> drip(HttpRequest request, int steps, std::chrono::milliseconds step)
    {
        // The first byte is H and each later one is T, so the head of the answer never ends and
        // the request stays in the receiving phase until a time limit stops it.
        RawPeer peer{"H", RawPeer::Then::stayOpen};
        client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.port()));
        auto task = client->send(std::move(request));
        QList<bool> alive;
        std::int64_t sent = 1;
        // The clock may move only after the client has counted the byte, or the silence would be
        // measured from an earlier moment. The list holds one number because one request is in
        // flight.
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->transport().answerBytes() == QList{sent}; }, 10000));
        for (int i = 0; i < steps; ++i) {
            clock.advance(step);
            // A request that has ended is no longer among the phases, so an empty list means it is
            // over.
            alive.append(!client->transport().phases().isEmpty());
            if (!alive.last())
                break;
            // Written after the step, so the client hears nothing for the length of the step and
            // then gets one byte.
            peer.write("T");
            ++sent;
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return client->transport().answerBytes() == QList{sent}; }, 10000));
        }
        // Waited for in here because the peer is local to this function and has to live until the
        // request has ended.
        result = oru::test::await(std::move(task));
        return alive;
    }

    // Kept for the test to look at, since drip itself returns the list of steps.
    std::optional<HttpResult> result;
};

TEST_F(DrippedAnswers, AProbeGivesUpAtItsDeadline)
{
    // The deadline of 33 s counts from the start and not from the last byte: in flight at 20 s,
    // gone at 40 s. The loop stops at the first false, so five steps asked for give two entries.
    const QList<bool> alive = drip(HttpRequest::get(QStringLiteral("/auth/onboarding-status")), 5, 20s);
    EXPECT_EQ(alive, (QList<bool>{true, false})) << "connect 3 s + receive 30 s: gone by 40 s";
    ASSERT_TRUE(result && result->failure);
    EXPECT_EQ(result->failure->type, TransportFailure::Type::receiveTimeout);
    EXPECT_EQ(result->failure->reach, ReachFailure::other);
}

TEST_F(DrippedAnswers, AnExportHasALongDeadline)
{
    // The longer receive time-out set on this request lengthens its whole deadline too, not just
    // the silence it allows between two bytes.
    HttpRequest request = HttpRequest::postEmpty(QStringLiteral("/backup/export"))
                              .asRawBytes()
                              .withReceiveTimeout(timings.backupReceiveTimeout);
    const QList<bool> alive = drip(std::move(request), 16, 20s);
    // 303 s: still in flight at 300 s (15 steps), over at 320 s.
    EXPECT_EQ(alive.size(), 16);
    EXPECT_EQ(alive.count(true), 15);
    EXPECT_FALSE(alive.last());
}

// --- large JSON answers
// ------------------------------------------------------------------------------------------

// A JSON reader that stops on a large body until the test lets it go, and says on which thread it ran.
struct HeldReading {
    // Guards the flags and the thread id below, which the reading thread writes and the test's
    // thread reads.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool started = false;
    bool finished = false;
    bool gaveUp = false; // nobody let it go in time
    std::thread::id thread;
};

class LargeAnswers : public ClientTest {
protected:
    LargeAnswers()
    {
        // The reader holds its own share of the state, because its thread may still be running
        // when the client or the fixture is gone.
        client->transport().setJsonReader([held = m_held](const QByteArray& body) {
            // Small bodies are parsed without stopping, so a small answer can come in while the
            // large one is held.
            if (body.size() <= 64 * 1024)
                return parseJson(body);
            std::unique_lock lock(held->mutex);
            held->thread = std::this_thread::get_id();
            held->started = true;
            // After 30 s without being let go the reader goes on by itself, so a failed test does
            // not hang. wait_for gives the last value of open, so gaveUp is true when that time
            // ran out.
            held->gaveUp = !held->opened.wait_for(lock, 30s, [&] { return held->open; });
            // The parsing runs without the lock, so the test can ask for the flags in the
            // meantime.
            lock.unlock();
            auto value = parseJson(body);
            lock.lock();
            held->finished = true;
            return value;
        });
    }
    ~LargeAnswers() override
    {
        // The gate is opened before the wait; in the other order the wait would last until the
        // reader gave up.
        letGo();
        // Its thread holds nothing of the test, but is let end before the next test runs.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !reading(&HeldReading::started) || reading(&HeldReading::finished); }, 60000));
    }

    // The flag to read is given as a pointer to member, so one function reads any of them under
    // the lock.
    bool reading(bool HeldReading::*what)
    {
        std::lock_guard lock(m_held->mutex);
        return m_held.get()->*what;
    }
    std::thread::id readingThread()
    {
        std::lock_guard lock(m_held->mutex);
        return m_held->thread;
    }
    void letGo()
    {
        // open changes under the lock, so the reader cannot miss it between testing the flag and
        // going to sleep.
        std::lock_guard lock(m_held->mutex);
        m_held->open = true;
        m_held->opened.notify_all();
    }

    // With 8000 keys the text is about 125 kB, well past the 64 KiB above which the reader holds.
    static std::string largeObject(int keys)
    {
        std::string text = "{";
        for (int i = 0; i < keys; ++i)
            text += (i ? ",\"key " : "\"key ") + std::to_string(i) + "\":" + std::to_string(i);
        return text + "}";
    }

private:
    std::shared_ptr<HeldReading> m_held = std::make_shared<HeldReading>();
};

// The large answer's JSON is read on another thread while the thread that asked goes on turning; a small
// answer that comes meanwhile still reaches its caller after the large one, in the order they came.
TEST_F(LargeAnswers, AreReadOffTheCallersThreadAndAnsweredInTheOrderTheyCame)
{
    server.on("GET", "/v1/large", ScriptedAnswer::json(200, largeObject(8000)));
    server.on("GET", "/v1/small", ScriptedAnswer::json(200, R"({"small":true})"));
    std::vector<std::string> order;
    // The path is taken by value, because the coroutine goes on after the temporary it was called
    // with is gone. The line it records ends with the number of keys, which shows that the whole
    // object came through.
    const auto ask = [](OruClient& c, QString path, std::vector<std::string>& out) -> QCoro::Task<> {
        auto sending = c.send(HttpRequest::get(path));
        const HttpResult result = co_await sending;
        const bool json = result.answer && result.answer->data.is_object();
        out.push_back(text(path) + (json ? " " + std::to_string(result.answer->data.size()) : " no JSON"));
    };
    ask(*client, QStringLiteral("/large"), order);
    // From here on the large answer is held inside the reader, so what follows happens while it is
    // being read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading(&HeldReading::started); }, 20000));
    EXPECT_NE(readingThread(), std::this_thread::get_id());
    EXPECT_EQ(client->transport().phases(), QList{Phase::receiving}) << "an answer being read is on its way";

    ask(*client, QStringLiteral("/small"), order);
    // Only the large answer is left on its way once the small one has come.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestCount() == 2 && client->transport().phases().size() == 1; }, 20000));
    // A timer of 0 ms fires when the event loop turns, so it shows that the reading does not block
    // this thread.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10000)) << "the thread that asked keeps turning";
    // The small request has already left the phases, yet its caller has recorded nothing: its
    // answer is there but kept back.
    EXPECT_TRUE(order.empty()) << "the small answer waits for the one before it";

    letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 20000));
    EXPECT_EQ(order, (std::vector<std::string>{"/large 8000", "/small 1"}));
    // Had the reader gone on by itself after 30 s, the checks made while it was held would prove
    // nothing.
    EXPECT_FALSE(reading(&HeldReading::gaveUp));
}

// Going away cancels a caller whose answer is still being read, at once: nothing waits for the read, which
// finishes later into nothing.
TEST_F(LargeAnswers, ACallerWaitingOnAReadIsCancelledAtOnceWhenTheClientGoes)
{
    server.on("GET", "/v1/large", ScriptedAnswer::json(200, largeObject(8000)));
    std::vector<std::string> seen;
    readAndRecord(*client, QStringLiteral("/large"), seen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading(&HeldReading::started); }, 20000));
    // The reader is still held at this point, so a destructor that waited for it would stand still
    // until the reader gave up.
    client.reset();
    EXPECT_EQ(seen, std::vector<std::string>{"cancelled"});
    EXPECT_FALSE(reading(&HeldReading::finished)) << "going waited for the read";
    letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading(&HeldReading::finished); }, 60000));
    // Delivers whatever the finished read may have posted to this thread. The list must still hold
    // its one entry, so the caller is not woken a second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<std::string>{"cancelled"});
}

} // namespace
} // namespace oru::test
