#pragma once

// Qt first: moc cannot parse the standard library's coroutine header on its own.
#include <QtGlobal>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace oru {

// What a cancelled wait unwinds with. Deliberately not a std::exception: `catch (const std::exception&)`
// never takes a cancel for a failure, and detach() drops it without a word.
struct WaitCancelled {};

// The failure a `catch (...)` holds, for keeping or wording; a cancel is never one: it is thrown on, so the
// waiter keeps unwinding and nothing of an owner that may be gone is touched. Every `catch (...)` in app
// code lets a cancel through, with this or with a `catch (const WaitCancelled&)` before it.
//
//     } catch (...) {
//         failed = caughtFailure();
//     }
inline std::exception_ptr caughtFailure()
{
    try {
        throw;
    } catch (const WaitCancelled&) {
        throw;
    } catch (...) {
        return std::current_exception();
    }
}

// One answer for one waiter, given by whoever holds a copy: the transport's callers, a channel's caller, a
// dialog's caller. The first answer or cancel counts. A cancel never hands the waiter a value and never runs
// its code after the await: the waiter is unwound (its locals destroyed, WaitCancelled passing up through
// the tasks that await it), so no coroutine frame is left behind either.
//
//     auto waiting = shot.awaiter();            // a named local: GCC 12 and temporaries in co_await
//     const Answer answer = co_await waiting;
template <typename T> class OneShot {
    struct State {
        std::optional<T> value;
        bool cancelled = false;
        std::coroutine_handle<> waiter;
    };

public:
    OneShot() : m_state(std::make_shared<State>()) {}

    // Hands over the answer and resumes the waiter now; a waiter that has not suspended yet finds it at its
    // await. False when the shot was already settled.
    bool answer(T value) const
    {
        if (settled())
            return false;
        m_state->value.emplace(std::move(value));
        resumeWaiter();
        return true;
    }

    // Ends the wait without an answer; a waiter already suspended unwinds now. False when already settled.
    bool cancel() const
    {
        if (settled())
            return false;
        m_state->cancelled = true;
        resumeWaiter();
        return true;
    }

    bool settled() const { return m_state->value.has_value() || m_state->cancelled; }
    bool cancelled() const { return m_state->cancelled; }
    // Someone is suspended on this shot right now.
    bool waiting() const { return bool(m_state->waiter); }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value() || state->cancelled; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        T await_resume()
        {
            if (state->cancelled)
                throw WaitCancelled{};
            return std::move(*state->value);
        }
    };
    Awaiter awaiter() const { return Awaiter{m_state}; }

    // The same as a task, for callers that hand the wait on.
    QCoro::Task<T> wait() const
    {
        Awaiter waiting{m_state};
        co_return co_await waiting;
    }

    friend bool operator==(const OneShot& a, const OneShot& b) { return a.m_state == b.m_state; }

private:
    void resumeWaiter() const
    {
        // Held here: the waiter may drop the last other copy while it runs.
        const std::shared_ptr<State> keep = m_state;
        if (auto waiter = std::exchange(keep->waiter, nullptr))
            waiter.resume();
    }

    std::shared_ptr<State> m_state;
};

} // namespace oru
