#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class Clock;

// Waits for `task` for at most `limit`. Nothing when it ended in time; otherwise why not: its failure, or
// that the limit passed. The limit only ends the waiting: the task itself goes on by itself. A task that is
// cancelled cancels the wait too (WaitCancelled), never reported as a failure.
QCoro::Task<std::optional<QString>> waitAtMost(Clock& clock, std::chrono::milliseconds limit,
                                               QCoro::Task<> task);

} // namespace oru
