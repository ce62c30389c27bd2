#pragma once

// Timing a task on the event loop without a clock of ours in between: loopback answers take well under a ms.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <vector>

namespace oru::bench {

// Wall time of `task` in ms, letting events in until it is done.
template <typename T> double msUntilDone(QCoro::Task<T>&& task)
{
    QElapsedTimer timer;
    timer.start();
    bool finished = false;
    [](QCoro::Task<T> t, bool& f) -> QCoro::Task<> {
        co_await std::move(t);
        f = true;
    }(std::move(task), finished);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(timer.nsecsElapsed()) / 1e6;
}

// One late wake-up of a busy machine should not decide a figure.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Reads at once set against the slowest of the same reads one by one, an iteration at a time; the counters
// are the medians.
class ReadRatio {
public:
    void add(benchmark::State& state, double wholeMs, double slowestMs)
    {
        state.SetIterationTime(wholeMs / 1000.0);
        m_wholes.push_back(wholeMs);
        m_slowests.push_back(slowestMs);
        m_ratios.push_back(wholeMs / slowestMs);
    }
    void report(benchmark::State& state) const
    {
        state.counters["nine_ms"] = median(m_wholes);
        state.counters["slowest_read_ms"] = median(m_slowests);
        state.counters["ratio"] = median(m_ratios);
    }

private:
    std::vector<double> m_wholes;
    std::vector<double> m_slowests;
    std::vector<double> m_ratios;
};

} // namespace oru::bench
