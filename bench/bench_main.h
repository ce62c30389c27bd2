#pragma once

#include <benchmark/benchmark.h>

namespace oru::bench {

// Every registered benchmark, run inside an application object of type App.
template <typename App> int runBenchmarks(int argc, char** argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace oru::bench
