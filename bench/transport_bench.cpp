// Nine small reads at once against a local server that keeps connections, set against the slowest of the
// same reads made one by one: the goal is at most twice. The server answers from a pool of threads larger
// than the reads, so what is measured is our side: connections, requests and answers.
#include "app/client/server_transport.h"
#include "bench/bench_main.h"
#include "bench/loop_timing.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace oru;

constexpr int kReads = 9;

// The library listens with a queue of five; a real server's is far longer, and nine connections at once must
// not wait on SYN resends.
class WideServer : public httplib::Server {
public:
    bool widenBacklog() { return ::listen(svr_sock_, 512) == 0; }
};

class SmallServer {
public:
    SmallServer()
    {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(4 * kReads); };
        m_server.set_keep_alive_max_count(100000);
        m_server.Get(R"(/v1/read/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(R"({"read":)" + req.matches[1].str() + R"(,"state":"on","items":[1,2,3]})",
                            "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_server.widenBacklog();
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~SmallServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QUrl url(int read) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/read/%2").arg(m_port).arg(read));
    }

private:
    WideServer m_server;
    std::thread m_thread;
    int m_port = 0;
};

QCoro::Task<> allAtOnce(ServerTransport& transport, const SmallServer& server)
{
    std::vector<QCoro::Task<HttpResult>> reads;
    for (int i = 0; i < kReads; ++i)
        reads.push_back(transport.send(server.url(i), HttpRequest::get({})));
    for (auto& read : reads) {
        const HttpResult result = co_await std::move(read);
        if (!result.ok())
            throw std::runtime_error("a read failed");
    }
}

void BM_NineSmallReadsAtOnce(benchmark::State& state)
{
    SystemClock clock;
    Timings timings;
    ServerTransport transport(clock, timings);
    SmallServer server;
    bench::msUntilDone(allAtOnce(transport, server)); // the first connections
    bench::ReadRatio figures;
    for (auto _ : state) {
        double slowest = 0;
        for (int i = 0; i < kReads; ++i)
            slowest =
                std::max(slowest, bench::msUntilDone(transport.send(server.url(i), HttpRequest::get({}))));
        const double whole = bench::msUntilDone(allAtOnce(transport, server));
        figures.add(state, whole, slowest);
    }
    figures.report(state);
}
BENCHMARK(BM_NineSmallReadsAtOnce)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return oru::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
