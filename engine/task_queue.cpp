#include "task_queue.h"

#include <exception>

namespace oru {

void TaskQueue::push(Job job)
{
    m_jobs.push_back(std::move(job));
    if (!m_running)
        detach(drain(), m_area);
}

QCoro::Task<> TaskQueue::drain()
{
    const Owner self(m_life); // a copy in this frame: it answers even once the queue is gone
    m_running = true;
    while (!m_jobs.empty()) {
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        try {
            auto running = awaitOrDrop(self, job());
            co_await std::move(running);
        } catch (const WaitCancelled&) {
            if (!self)
                throw; // the queue is gone: touch nothing
            // Only the job was cancelled; the rest still go out.
        } catch (const std::exception& e) {
            logDetachedFailure(m_area, e.what());
        } catch (...) {
            logDetachedFailure(m_area, "unknown exception");
        }
    }
    m_running = false;
}

} // namespace oru
