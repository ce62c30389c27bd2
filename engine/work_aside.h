#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace oru {

// Work on detached threads of the app's own (a large answer read aside, a backup's file work, work run by a
// PictureDecoder): nobody waits for it, and the process's end counts it.
namespace work_aside {
void raise() noexcept;
void lower() noexcept;
int running() noexcept;
} // namespace work_aside

// Runs `work` on a detached thread of its own, counted from before the thread starts until the work and all
// it holds are destroyed. Throws std::system_error, uncounted, when no thread can be had.
template <typename Work> void runAside(Work work)
{
    work_aside::raise();
    try {
        std::thread([work = std::move(work)]() mutable {
            {
                Work held = std::move(work);
                held();
            }
            work_aside::lower();
        }).detach();
    } catch (const std::system_error&) {
        work_aside::lower();
        throw;
    }
}

// Ends the process with `code`. While work aside still runs, the process's statics (the image readers' and
// the JSON reader's among them) are left standing rather than destroyed under it, and nothing waits for it.
[[noreturn]] void endProcess(int code);

} // namespace oru
