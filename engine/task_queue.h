#pragma once

#include "lifetime.h"

#include <deque>
#include <functional>
#include <qcoro/qcorotask.h>

namespace oru {

// Runs jobs one after another in the order they were pushed: a job starts only once the one before it has
// ended. For messages whose order the other side must see as sent (update stages). A failing job is logged
// under `area` and the next one runs. When the queue goes away, jobs not yet started are dropped and the
// running one's continuation with them.
class TaskQueue {
public:
    using Job = std::function<QCoro::Task<>()>;

    explicit TaskQueue(const char* area = "app") : m_area(area) {}
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void push(Job job);
    bool idle() const { return !m_running && m_jobs.empty(); }

private:
    QCoro::Task<> drain();

    const char* m_area;
    std::deque<Job> m_jobs;
    bool m_running = false;
    LifeFlag m_life;
};

} // namespace oru
