// Nine small reads at once against a local server that keeps connections, set against the slowest of the
// same reads made one by one: the goal is at most twice. The server answers from a pool of threads larger
// than the reads, so what is measured is our side: connections, requests and answers. And the longest turn
// of the event loop while an answer of 199,999 keys is fetched and read: the goal is under 100 ms.
#include "app/client/server_transport.h"
#include "bench/bench_main.h"
#include "bench/loop_timing.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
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
        m_server.Get("/v1/wide", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_wide, "application/json");
        });
        m_wide = "{";
        for (int i = 0; i < 199'999; ++i)
            m_wide += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
        m_wide += "}";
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

    QUrl wideUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/wide").arg(m_port)); }

private:
    std::string m_wide;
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

// The longest the event loop went without a turn while one wide answer was fetched and read: a timer of
// no delay fires on every turn, and the widest gap between two of its firings is the figure.
void BM_WideAnswerLongestTurn(benchmark::State& state)
{
    SystemClock clock;
    Timings timings;
    ServerTransport transport(clock, timings);
    SmallServer server;
    std::vector<double> longest;
    for (auto _ : state) {
        QElapsedTimer sinceTurn;
        double gap = 0;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            gap = std::max(gap, double(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        sinceTurn.start();
        turns.start();
        const double whole = bench::msUntilDone(transport.send(server.wideUrl(), HttpRequest::get({})));
        turns.stop();
        state.SetIterationTime(whole / 1e3);
        longest.push_back(gap);
    }
    state.counters["longest_turn_ms"] = bench::median(longest);
}
BENCHMARK(BM_WideAnswerLongestTurn)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return oru::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
