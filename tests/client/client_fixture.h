#pragma once

#include "app/client/oru_client.h"
#include "support/fake_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace oru::test {

// A client talking to a scripted server, with a clock that moves only when the test says so.
class ClientTest : public ::testing::Test {
protected:
    ClientTest()
    {
        client = std::make_unique<OruClient>([this] { return token; }, clock, timings);
        client->setBaseUrl(server.baseUrl());
    }
    ~ClientTest() override
    {
        server.release();
        client.reset();
    }

    // Runs a client task to its end; fails the test when it does not end. The clock holds still, so only
    // real work takes time: the wait is the product's own for a whole request, and as long again for
    // reading what came (a large answer under the sanitizers on a busy machine).
    template <typename T> T run(QCoro::Task<T>&& task)
    {
        const auto wholeRequest = timings.connectTimeout + timings.receiveTimeout;
        std::optional<T> result = oru::test::await(std::move(task), 2 * wholeRequest);
        EXPECT_TRUE(result.has_value()) << "the call did not complete";
        return result ? std::move(*result) : T{};
    }

    HttpResult get(const QString& path) { return run(client->send(HttpRequest::get(path))); }

    // Waits until the transport has `count` requests in the given phase.
    bool waitForPhase(ServerTransport::Phase phase, int count = 1)
    {
        return QTest::qWaitFor([&] { return client->transport().phases().count(phase) >= count; }, 10000);
    }

    ScriptedHttpServer server;
    FakeClock clock;
    Timings timings;
    std::optional<QString> token;
    std::unique_ptr<OruClient> client;
};

// Runs a task expected to throw E; answers the exception (or nothing when it did not throw E).
template <typename E, typename T> std::optional<E> thrownBy(QCoro::Task<T>&& task)
{
    auto outcome = std::make_shared<std::optional<E>>();
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<E>> out, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const E& e) {
            *out = e;
        } catch (...) {
        }
        *flag = true;
    }(std::move(task), outcome, done);
    const bool finished = QTest::qWaitFor([&] { return *done; }, 10000);
    EXPECT_TRUE(finished) << "the call did not complete";
    return *outcome;
}

inline std::string text(const QString& s)
{
    return s.toStdString();
}

} // namespace oru::test
