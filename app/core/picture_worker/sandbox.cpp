#include "sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace oru {

namespace {

// Landlock as the kernel's documentation gives it. The C library's headers here stop at its second version,
// so the later rights are spelt out from their documented values.
struct LandlockRuleset {
    std::uint64_t handledFs = 0;
    std::uint64_t handledNet = 0; // version 4
    std::uint64_t scoped = 0;     // version 6
};
constexpr unsigned kLandlockVersion = 1U << 0;             // landlock_create_ruleset: ask for the version
constexpr std::uint64_t kFsUpToMakeSym = (1ULL << 13) - 1; // execute ... make a symbolic link
constexpr std::uint64_t kFsRefer = 1ULL << 13;             // version 2
constexpr std::uint64_t kFsTruncate = 1ULL << 14;          // version 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;          // version 5
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;           // version 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0; // version 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

long landlockCall(long call, long a, long b, long c)
{
    return ::syscall(call, a, b, c);
}

} // namespace

bool tiePictureWorkerTo(pid_t parent)
{
    // The signal first, then the check: a parent that ended before the signal was set shows as another one.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || parent <= 0 || ::getppid() != parent)
        return false;
    const rlimit noCore{0, 0};
    return ::setrlimit(RLIMIT_CORE, &noCore) == 0 && ::prctl(PR_SET_DUMPABLE, 0) == 0 &&
           ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

LandlockOutcome landlockPictureWorker()
{
    const long version = landlockCall(SYS_landlock_create_ruleset, 0, 0, kLandlockVersion);
    if (version < 0)
        return errno == ENOSYS || errno == EOPNOTSUPP ? LandlockOutcome::NotOffered : LandlockOutcome::Failed;
    LandlockRuleset ruleset;
    ruleset.handledFs = kFsUpToMakeSym | (version >= 2 ? kFsRefer : 0) | (version >= 3 ? kFsTruncate : 0) |
                        (version >= 5 ? kFsIoctlDev : 0);
    if (version >= 4)
        ruleset.handledNet = kNetBindTcp | kNetConnectTcp;
    if (version >= 6)
        ruleset.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    // No rule is added: nothing handled is granted back. Fields a kernel doesn't know are left zero.
    const long fd = landlockCall(SYS_landlock_create_ruleset, long(&ruleset), long(sizeof ruleset), 0);
    if (fd < 0)
        return LandlockOutcome::Failed;
    const bool applied = landlockCall(SYS_landlock_restrict_self, fd, 0, 0) == 0;
    ::close(int(fd));
    return applied ? LandlockOutcome::Applied : LandlockOutcome::Failed;
}

// What the worker may still call once it is ready, found by tracing the real worker over every format the
// readers take (small, large, scaled, whole, broken and hostile ones), and again after the pool's threads had
// lapsed and were started anew. docs/architecture.md says why each is there.
bool filterPictureWorker(pid_t self)
{
    // Off the list, a call answers as on a kernel that lacks it: the C library and Qt take their older way or
    // give up as they would there, and a sanitizer's report still gets out. Ending the worker instead would
    // gain nothing: past its ready word it reaches nothing either way.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(ENOSYS));
    if (!filter)
        return false;
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    const auto allow = [&](int call, std::initializer_list<scmp_arg_cmp> when = {}) {
        ok = ok &&
             seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, unsigned(when.size()), when.begin()) == 0;
    };
    const auto is = [](unsigned arg, scmp_datum_t value) { return scmp_arg_cmp{arg, SCMP_CMP_EQ, value, 0}; };
    const auto has = [](unsigned arg, scmp_datum_t bits) {
        return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, bits, bits};
    };
    const auto lacks = [](unsigned arg, scmp_datum_t bits) {
        return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, bits, 0};
    };
    const auto own = scmp_datum_t(self);

    // The request in and the answer out, on the two ends of its socket only.
    allow(SCMP_SYS(read), {is(0, STDIN_FILENO)});
    allow(SCMP_SYS(write), {is(0, STDOUT_FILENO)});
    // Memory: the heap, blocks mapped on their own, the threads' stacks. Nothing is made executable.
    for (const int call : {SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise)})
        allow(call);
    allow(SCMP_SYS(mmap), {lacks(2, PROT_EXEC)});
    allow(SCMP_SYS(mprotect), {lacks(2, PROT_EXEC)});
    // Threads: the readers convert and scale on Qt's pool, whose threads lapse after a while idle and are
    // started again. A thread only (clone3 hides its flags from the filter, so it is off the list and the C
    // library falls back to clone); each thread's robust list, restartable sequences, name and signal mask;
    // Qt's wake-up counter of each thread and its close; lock waits; a thread's end.
    allow(SCMP_SYS(clone), {has(0, CLONE_THREAD)});
    for (const int call : {SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(rt_sigprocmask),
                           SCMP_SYS(futex), SCMP_SYS(eventfd2), SCMP_SYS(close), SCMP_SYS(exit)})
        allow(call);
    allow(SCMP_SYS(prctl), {is(0, PR_SET_NAME)});
    // Time and sleep, where the clock is not read without a call.
    for (const int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                           SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep)})
        allow(call);
    // Its processor budget (the timer's signal comes from the kernel), and signals to itself only: abort()
    // names itself and its thread.
    allow(SCMP_SYS(timer_settime));
    allow(SCMP_SYS(getpid));
    allow(SCMP_SYS(gettid));
    allow(SCMP_SYS(tgkill), {is(0, own)});
    allow(SCMP_SYS(kill), {is(0, own)});
    allow(SCMP_SYS(exit_group));
#ifdef ORU_PICTURE_SANITIZED
    // The sanitizers' runtime only: its reports on standard error, the alternate stack and the stack bounds
    // it reads for every thread it starts watching.
    allow(SCMP_SYS(write), {is(0, STDERR_FILENO)});
    allow(SCMP_SYS(sigaltstack));
    allow(SCMP_SYS(sched_getaffinity));
#endif
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

bool shutPictureWorkerIn()
{
    switch (landlockPictureWorker()) {
    case LandlockOutcome::Applied:
        break;
    case LandlockOutcome::NotOffered:
        std::fputs("picture worker: this kernel has no Landlock; the call filter shuts the worker in alone\n",
                   stderr);
        break;
    case LandlockOutcome::Failed:
        return false;
    }
    return filterPictureWorker(::getpid());
}

} // namespace oru
