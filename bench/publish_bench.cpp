// A view model of a given size on its way from the main engine through the hub to every other engine: from
// publish() until the last engine has it. Goals: 50 KB to 8 engines within 1 ms, 200 KB within 5 ms.
#include "app/core/hub_client.h"
#include "bench/bench_main.h"
#include "host/hub.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using namespace oru;

// Shaped like the dashboard's model: a few flags, then lists of small records with text and numbers.
Value viewModelOf(size_t bytes)
{
    Value vm{{"phase", "ready"}, {"signedIn", true}, {"updating", false}};
    Value& rows = vm["rows"] = Value::array();
    for (int i = 0; toJsonBytes(vm).size() < qsizetype(bytes); ++i) {
        Value row = Value::array();
        for (int j = 0; j < 16; ++j) {
            row.push_back(Value{{"id", "device-" + std::to_string(i) + "-" + std::to_string(j)},
                                {"title", "Living room laptop"},
                                {"seen", 1700000000 + i * 16 + j},
                                {"online", j % 3 == 0},
                                {"share", 0.25 * j}});
        }
        rows.push_back(std::move(row));
    }
    return vm;
}

void BM_PublishViewModel(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0)) * 1024;
    const int engines = int(state.range(1));

    host::Hub hub;
    std::vector<std::unique_ptr<MethodChannel>> engineEnds;
    std::vector<std::unique_ptr<HubClient>> clients;
    auto attach = [&](const QString& role) {
        auto [hostEnd, engineEnd] = MethodChannel::createPair(QString::fromLatin1(host::Hub::kChannelName));
        hub.attachEnd(std::move(hostEnd), role);
        clients.push_back(std::make_unique<HubClient>(engineEnd.get()));
        engineEnds.push_back(std::move(engineEnd));
        auto connecting = clients.back()->connect();
        while (clients.back()->role().isEmpty())
            QCoreApplication::processEvents();
    };
    attach(QStringLiteral("main"));
    int received = 0;
    for (int i = 0; i < engines; ++i) {
        attach(QStringLiteral("popout-%1").arg(i));
        QObject::connect(clients.back().get(), &HubClient::viewModelChanged, [&received] { ++received; });
    }
    HubClient& owner = *clients.front();

    const Value model = viewModelOf(bytes);
    for (auto _ : state) {
        state.PauseTiming();
        Value fresh = model; // built anew by the bridge for every publication
        received = 0;
        state.ResumeTiming();
        auto publishing = owner.publish(std::move(fresh));
        while (received < engines || !publishing.isReady())
            QCoreApplication::processEvents();
    }
    state.counters["model_kb"] = double(toJsonBytes(model).size()) / 1024.0;
    state.counters["engines"] = engines;
}
BENCHMARK(BM_PublishViewModel)->Args({50, 8})->Args({200, 8})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return oru::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
