// Cost of carrying a view model between engines: one queued call with a copied map, answered.
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

oru::Value sampleViewModel()
{
    oru::Value vm = oru::Value::object();
    vm["phase"] = "ready";
    for (int i = 0; i < 40; ++i)
        vm["key" + std::to_string(i)] = oru::Value{{"title", "Something"}, {"n", i}, {"on", i % 2 == 0}};
    return vm;
}

void BM_ChannelRoundTrip(benchmark::State& state)
{
    int argc = 0;
    QCoreApplication* app = QCoreApplication::instance();
    std::unique_ptr<QCoreApplication> owned;
    if (!app)
        owned = std::make_unique<QCoreApplication>(argc, nullptr);
    auto [host, engine] = oru::MethodChannel::createPair(QStringLiteral("oru/hub"));
    host->setHandler([](const oru::MethodCall& call, const oru::MethodReply& reply) { reply.success(); });
    const oru::Value vm = sampleViewModel();
    for (auto _ : state) {
        bool done = false;
        engine->send("publish", vm, [&done](const oru::MethodResult&) { done = true; });
        while (!done)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ChannelRoundTrip);

void BM_ValueTextOf(benchmark::State& state)
{
    const oru::Value vm = sampleViewModel();
    for (auto _ : state)
        benchmark::DoNotOptimize(oru::textOf(vm));
}
BENCHMARK(BM_ValueTextOf);

// One answer as wide as the value limit allows: a map of short keys, all different. Read in linear time,
// well under a second; the library's own reader took minutes for it.
void BM_ParseWideMap(benchmark::State& state)
{
    std::string text = "{";
    for (int i = 0; i < int(state.range(0)); ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    text += "}";
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(oru::parseJson(bytes));
}
BENCHMARK(BM_ParseWideMap)->Arg(10'000)->Arg(199'999)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
