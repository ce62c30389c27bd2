#include "work_aside.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace oru {

namespace {

// One count for the process, as what it guards is: the process's end.
std::atomic<int> g_running{0};

} // namespace

void work_aside::raise() noexcept
{
    ++g_running;
}

void work_aside::lower() noexcept
{
    --g_running;
}

int work_aside::running() noexcept
{
    return g_running.load();
}

void endProcess(int code)
{
    if (work_aside::running() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    std::exit(code);
}

} // namespace oru
