#include "client_fixture.h"

namespace oru::test {
namespace {

using Phase = ServerTransport::Phase;

class Transport : public ClientTest {};

TEST_F(Transport, EveryStatusIsAnAnswer)
{
    server.on("GET", "/v1/admin/status", ScriptedAnswer::json(500, R"({"detail":"boom"})"));
    const HttpResult result = run(client->send(HttpRequest::get(QStringLiteral("/admin/status"))));
    ASSERT_TRUE(result.answer);
    EXPECT_EQ(result.answer->status, 500);
    EXPECT_EQ(result.answer->detailText(), QStringLiteral("boom"));
}

} // namespace
} // namespace oru::test
