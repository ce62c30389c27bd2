/*
 * Checks how the client turns a server's answer into something simpler: an object, a flag, a
 * sentence or a result with both, and how one call hands back the raw answer or throws. Each case
 * is an Outcome that script() sets up before it returns the request to send. An outcome with
 * status 0 moves the client to a port where nobody listens, and it stays there, so such a case has
 * to come last in its test.
 */
#include "client_fixture.h"

namespace oru::test {
namespace {

// One scripted outcome: an answer, or (status 0) nothing listening at the address.
struct Outcome {
    int status;
    const char* body;
    const char* contentType = "application/json";
};

const char* const kNothing =
    "Oru got no answer from your Oru Server. Check that this Mac is online. Oru will reconnect on its own.";

class Shapes : public ClientTest {
protected:
    // The request names /shape while the answer is scripted for /v1/shape, because the client puts
    // /v1 in front itself.
    HttpRequest script(const Outcome& o)
    {
        if (o.status == 0) {
            client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
        } else {
            ScriptedAnswer answer = ScriptedAnswer::json(o.status, o.body);
            answer.contentType = o.contentType;
            server.on("POST", "/v1/shape", answer);
        }
        return HttpRequest::post(QStringLiteral("/shape"), Value::object());
    }
};

struct MapCase {
    Outcome outcome;
    const char* expected;
};

TEST_F(Shapes, MapReadGivesTheObjectOrAnEmptyMap)
{
    // It takes status 200, a JSON content type and an object as the body. The same object with
    // status 201 or as plain text gives the empty map.
    const MapCase cases[] = {
        {{200, R"({"a":1,"b":[true]})"}, R"({"a":1,"b":[true]})"},
        {{200, "[1,2]"}, "{}"},
        {{200, R"({"a":1})", "text/plain"}, "{}"},
        {{201, R"({"a":1})"}, "{}"},
        {{500, R"({"detail":"x"})"}, "{}"},
        {{0, ""}, "{}"},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.outcome.status) + " " + c.outcome.body);
        EXPECT_EQ(run(client->readMap(script(c.outcome))).dump(), c.expected);
    }
}

TEST_F(Shapes, FlagWriteIsTrueOnlyFor200)
{
    // The body plays no part and the status must be exactly 200, so even a 204 is false.
    const std::pair<Outcome, bool> cases[] = {
        {{200, "{}"}, true},  {{200, "not json", "text/plain"}, true},
        {{204, ""}, false},   {{400, "{}"}, false},
        {{500, "{}"}, false}, {{0, ""}, false},
    };
    for (const auto& [outcome, expected] : cases) {
        SCOPED_TRACE(outcome.status);
        EXPECT_EQ(run(client->writeFlag(script(outcome))), expected);
    }
}

struct TextCase {
    Outcome outcome;
    // When set, a 200 alone is no success: the ok key of the answer must be a JSON true as well.
    bool needsOk;
    const char* expected; // nullptr: success
};

TEST_F(Shapes, TextWriteGivesNothingOrTheSentenceToShow)
{
    // The detail is shown if it is a text in a JSON answer. An object, a number or a plain-text
    // answer gives the caller's sentence instead, and no answer at all has a sentence of its own.
    const TextCase cases[] = {
        {{200, "{}"}, false, nullptr},
        {{200, R"({"ok":true})"}, true, nullptr},
        {{200, R"({"ok":false,"detail":"Wrong password."})"}, true, "Wrong password."},
        {{200, R"({"ok":"true"})"}, true, "Fixed."},
        {{200, "{}"}, true, "Fixed."},
        {{400, R"({"detail":"Too short."})"}, false, "Too short."},
        {{400, R"({"detail":{"message":"x"}})"}, false, "Fixed."},
        {{400, R"({"detail":42})"}, false, "Fixed."},
        {{400, R"({"detail":"x"})", "text/plain"}, false, "Fixed."},
        {{500, ""}, false, "Fixed."},
        {{0, ""}, false, kNothing},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.outcome.status) + " " + c.outcome.body);
        const auto got = run(client->writeText(script(c.outcome), QStringLiteral("Fixed."),
                                               c.needsOk ? std::optional<std::string>("ok") : std::nullopt));
        if (!c.expected) {
            EXPECT_FALSE(got) << text(got.value_or(QString()));
        } else {
            // The marker makes a missing sentence fail the comparison with a readable text instead
            // of reading an empty optional.
            EXPECT_EQ(text(got.value_or(QStringLiteral("<none>"))), c.expected);
        }
    }
}

TEST_F(Shapes, ResultWriteCarriesOkAndTheSentence)
{
    // A success ignores the answer's detail and carries the caller's Done.
    const std::tuple<Outcome, bool, const char*> cases[] = {
        {{200, R"({"detail":"ignored"})"}, true, "Done."},
        {{409, R"({"detail":"Busy."})"}, false, "Busy."},
        {{409, "{}"}, false, "Fixed."},
        {{0, ""}, false, kNothing},
    };
    for (const auto& [outcome, ok, message] : cases) {
        SCOPED_TRACE(outcome.status);
        const MessageResult r =
            run(client->writeResult(script(outcome), QStringLiteral("Done."), QStringLiteral("Fixed.")));
        EXPECT_EQ(r.ok, ok);
        EXPECT_EQ(text(r.message), message);
    }
}

TEST_F(Shapes, ThrowingCallHandsBackEveryAnswerAndThrowsTheReachSentence)
{
    // A 500 is handed back like any other answer; what throws is getting none.
    const HttpAnswer answer = run(client->answerOrThrow(script({500, R"({"detail":"x"})"})));
    EXPECT_EQ(answer.status, 500);

    const auto error = thrownBy<OruConnectionError>(client->answerOrThrow(script({0, ""})));
    ASSERT_TRUE(error);
    EXPECT_EQ(text(error->message()), kNothing);
}

} // namespace
} // namespace oru::test
