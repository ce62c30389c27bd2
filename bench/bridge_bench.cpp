// The dashboard's nine reads against the stand-in. With reads as slow as a real server's, a whole refresh
// takes little more than its slowest read; on loopback without delays, the nine at once take at most twice
// the slowest of them alone.
#include "app/core/bridge/refresh.h"
#include "bench/bench_main.h"
#include "bench/loop_timing.h"
#include "core/bridge_rig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using namespace oru;

// Each read gets its own delay, as a real server's would: the model state and the activity log are slow.
struct SlowRead {
    const char* path;
    int delayMs;
};
const SlowRead kReads[] = {
    {"/v1/vpn/status", 60},   {"/v1/admin/update-status", 90}, {"/v1/admin/log", 120},
    {"/v1/admin/model", 200}, {"/v1/backup/status", 70},       {"/v1/devices/family", 110},
    {"/v1/connections", 80},  {"/v1/privacy/status", 50},      {"/v1/nooks", 150},
};

// Wall time of one task on the rig, in ms.
template <typename Task> double timed(test::BridgeRig& rig, Task&& task)
{
    QElapsedTimer timer;
    timer.start();
    rig.run(std::forward<Task>(task));
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_FullRefresh(benchmark::State& state)
{
    test::BridgeRig rig;
    if (!rig.started || !rig.start() || !rig.signIn()) {
        state.SkipWithError("the stand-in did not reach the dashboard");
        return;
    }
    Value faults = Value::array();
    for (const SlowRead& read : kReads)
        faults.push_back({{"method", "GET"}, {"path", read.path}, {"delay_ms", read.delayMs}});
    if (!rig.fault(faults)) {
        state.SkipWithError("the stand-in took no faults");
        return;
    }
    OruClient& client = rig.state->client();
    double worstRatio = 0;
    double worstWhole = 0;
    double worstSlowest = 0;
    for (auto _ : state) {
        // The slowest single read, measured now, on the same server.
        double slowest = 0;
        slowest = std::max(slowest, timed(rig, client.vpnStatus()));
        slowest = std::max(slowest, timed(rig, client.updateStatus()));
        slowest = std::max(slowest, timed(rig, client.adminLog()));
        slowest = std::max(slowest, timed(rig, client.modelInfo()));
        slowest = std::max(slowest, timed(rig, client.backupStatus()));
        slowest = std::max(slowest, timed(rig, client.listFamilyDevices()));
        slowest = std::max(slowest, timed(rig, client.listConnectedFamilies()));
        slowest = std::max(slowest, timed(rig, client.privacyStatus()));
        slowest = std::max(slowest, timed(rig, client.nooks()));
        const double whole = timed(rig, rig.bridge->refresh().refreshExtras());
        state.SetIterationTime(whole / 1000.0);
        state.counters["refresh_ms"] = whole;
        state.counters["slowest_read_ms"] = slowest;
        if (whole / slowest > worstRatio) {
            worstRatio = whole / slowest;
            worstWhole = whole;
            worstSlowest = slowest;
        }
    }
    state.counters["worst_ratio"] = worstRatio;
    if (worstRatio > 1.3) {
        const std::string why = "the refresh took " + std::to_string(worstWhole) +
                                " ms, more than 1.3 times its " + "slowest read (" +
                                std::to_string(worstSlowest) + " ms)";
        state.SkipWithError(why.c_str());
    }
}
BENCHMARK(BM_FullRefresh)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

QCoro::Task<> nineReads(OruClient& client)
{
    // Tasks start at once: all nine are on their way before the first is awaited.
    auto vpn = client.vpnStatus();
    auto update = client.updateStatus();
    auto log = client.adminLog();
    auto model = client.modelInfo();
    auto backup = client.backupStatus();
    auto family = client.listFamilyDevices();
    auto connected = client.listConnectedFamilies();
    auto privacy = client.privacyStatus();
    auto nooks = client.nooks();
    co_await std::move(vpn);
    co_await std::move(update);
    co_await std::move(log);
    co_await std::move(model);
    co_await std::move(backup);
    co_await std::move(family);
    co_await std::move(connected);
    co_await std::move(privacy);
    co_await std::move(nooks);
}

// The dashboard's nine reads at once against the stand-in on loopback, with no delays: the goal is at most
// twice the slowest of them read alone.
void BM_NineReadsOnLoopback(benchmark::State& state)
{
    test::BridgeRig rig;
    if (!rig.started || !rig.start() || !rig.signIn()) {
        state.SkipWithError("the stand-in did not reach the dashboard");
        return;
    }
    OruClient& client = rig.state->client();
    bench::msUntilDone(nineReads(client)); // connections and the server's caches warm up once
    bench::ReadRatio figures;
    for (auto _ : state) {
        double slowest = 0;
        slowest = std::max(slowest, bench::msUntilDone(client.vpnStatus()));
        slowest = std::max(slowest, bench::msUntilDone(client.updateStatus()));
        slowest = std::max(slowest, bench::msUntilDone(client.adminLog()));
        slowest = std::max(slowest, bench::msUntilDone(client.modelInfo()));
        slowest = std::max(slowest, bench::msUntilDone(client.backupStatus()));
        slowest = std::max(slowest, bench::msUntilDone(client.listFamilyDevices()));
        slowest = std::max(slowest, bench::msUntilDone(client.listConnectedFamilies()));
        slowest = std::max(slowest, bench::msUntilDone(client.privacyStatus()));
        slowest = std::max(slowest, bench::msUntilDone(client.nooks()));
        const double whole = bench::msUntilDone(nineReads(client));
        figures.add(state, whole, slowest);
    }
    figures.report(state);
}
BENCHMARK(BM_NineReadsOnLoopback)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return oru::bench::runBenchmarks<QApplication>(argc, argv);
}
