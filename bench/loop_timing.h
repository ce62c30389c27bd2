#pragma once

// Timing a task on the event loop without a clock of ours in between: loopback answers take well under a ms.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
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

} // namespace oru::bench
