// One full dashboard refresh against the stand-in whose reads answer as slowly as a real server's: the nine
// reads run side by side, so the whole refresh takes little more than its slowest read.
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
        const double whole = timed(rig, rig.bridge->refreshExtras());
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
