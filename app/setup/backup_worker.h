#pragma once

#include "engine/work_aside.h"

#include <QFuture>
#include <QPromise>
#include <memory>
#include <type_traits>
#include <utility>

namespace oru::backup_detail {

// Runs blocking file work on a thread of its own. The thread is detached: a hung volume must never hold up
// quitting, and nothing on the GUI side waits for it except through the future, whose state the thread
// shares by reference count (so a late finish touches nothing that was freed). Exceptions end in an empty
// result: a default T, or a finished future for void.
template <typename Fn> auto runDetached(Fn work) -> QFuture<std::invoke_result_t<Fn>>
{
    using T = std::invoke_result_t<Fn>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    auto body = [promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            // not around a wait: plain work on its own thread
            if constexpr (!std::is_void_v<T>)
                promise->addResult(T{});
        }
        promise->finish();
    };
    try {
        runAside(std::move(body));
    } catch (...) {
        // Not around a wait: no thread to be had, so give up on this piece of work rather than block the GUI
        // thread.
        if constexpr (!std::is_void_v<T>)
            promise->addResult(T{});
        promise->finish();
    }
    return future;
}

} // namespace oru::backup_detail
