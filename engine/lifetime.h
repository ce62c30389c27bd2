#pragma once

#include "detach.h"

#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace oru {

// Liveness of an owner that is not a QObject (the desktop state's disposed flag, a session record). Copies of
// its token outlive it; `end()` or the destructor marks every copy as gone.
class LifeFlag {
public:
    LifeFlag() : m_alive(std::make_shared<bool>(true)) {}
    ~LifeFlag() { *m_alive = false; }
    LifeFlag(const LifeFlag&) = delete;
    LifeFlag& operator=(const LifeFlag&) = delete;

    void end() { *m_alive = false; }
    bool alive() const { return *m_alive; }
    std::shared_ptr<const bool> token() const { return m_alive; }

private:
    std::shared_ptr<bool> m_alive;
};

// What a continuation checks before it touches its owner: a QObject (view, page, dialog, wizard) or a
// LifeFlag. Cheap to copy into a coroutine frame; never keeps the owner alive.
class Owner {
public:
    Owner(const QObject* object) : m_object(const_cast<QObject*>(object)), m_isObject(true) {}
    Owner(const LifeFlag& flag) : m_flag(flag.token()) {}

    bool alive() const { return m_isObject ? !m_object.isNull() : (m_flag && *m_flag); }
    explicit operator bool() const { return alive(); }

private:
    QPointer<QObject> m_object;
    std::shared_ptr<const bool> m_flag;
    bool m_isObject = false;
};

// Awaits `task` on behalf of `owner`. Its answer comes back only while the owner is alive: nullopt means the
// owner is gone and the caller must return at once without touching it. A failure thrown after the owner is
// gone is dropped (nobody is left to show it); while the owner lives it reaches the caller as usual. A
// cancelled wait (WaitCancelled) always passes through: the caller unwinds without running another line.
//
//     auto asking = awaitFor(this, m_client->familyContext());
//     const auto family = co_await std::move(asking);
//     if (!family) co_return;
template <typename T> QCoro::Task<std::optional<T>> awaitFor(Owner owner, QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        if (!owner.alive())
            co_return std::nullopt;
        co_return std::optional<T>(std::move(value));
    } catch (const WaitCancelled&) {
        throw; // nobody is left to answer: the caller unwinds too
    } catch (...) {
        if (!owner.alive())
            co_return std::nullopt;
        throw;
    }
}

// The same for a task without a value: true while the owner is alive.
inline QCoro::Task<bool> awaitFor(Owner owner, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const WaitCancelled&) {
        throw;
    } catch (...) {
        if (!owner.alive())
            co_return false;
        throw;
    }
    co_return owner.alive();
}

// For owners that are not views (the desktop state, a poll, a session): awaits `task` and gives its answer
// while the owner is alive. When the owner is gone, the caller is unwound instead (WaitCancelled), so no
// line after the await runs, and a failure that comes back then is dropped with it.
//
//     auto reading = awaitOrDrop(m_life, m_helpers->appVersion());
//     const AppVersion version = co_await std::move(reading);
template <typename T> QCoro::Task<T> awaitOrDrop(Owner owner, QCoro::Task<T> task)
{
    std::optional<T> value;
    try {
        value.emplace(co_await std::move(task));
    } catch (const WaitCancelled&) {
        throw;
    } catch (...) {
        if (!owner.alive())
            throw WaitCancelled{};
        throw;
    }
    if (!owner.alive())
        throw WaitCancelled{};
    co_return std::move(*value);
}

inline QCoro::Task<> awaitOrDrop(Owner owner, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const WaitCancelled&) {
        throw;
    } catch (...) {
        if (!owner.alive())
            throw WaitCancelled{};
        throw;
    }
    if (!owner.alive())
        throw WaitCancelled{};
}

// Runs a task nobody awaits for `owner`: failures are logged only while the owner is alive, a cancel never.
// The task itself must still check its owner after each of its own awaits (awaitFor, awaitOrDrop).
template <typename T> void detachFor(Owner owner, QCoro::Task<T>&& task, const char* area = "app")
{
    detach(awaitFor(std::move(owner), std::move(task)), area);
}

} // namespace oru
