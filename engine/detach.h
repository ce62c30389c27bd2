#pragma once

#include "one_shot.h"

#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace oru {

void logDetachedFailure(const char* area, const char* what);

namespace detail {
template <typename T> QCoro::Task<> runDetached(QCoro::Task<T> task, const char* area)
{
    try {
        co_await std::move(task);
    } catch (const WaitCancelled&) {
        // Its owner went away: nothing failed.
    } catch (const std::exception& e) {
        logDetachedFailure(area, e.what());
    } catch (...) {
        logDetachedFailure(area, "unknown exception");
    }
}
} // namespace detail

// Runs a task that nobody awaits. QCoro drops exceptions of such tasks silently; this logs them under the
// given area ("desktop", "shell", ...) instead. A cancelled wait is not a failure and is not logged.
template <typename T> void detach(QCoro::Task<T>&& task, const char* area = "app")
{
    detail::runDetached(std::move(task), area);
}

} // namespace oru
