#include "sandbox.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <sched.h>
#include <seccomp.h>

namespace oru {

bool shutPictureWorkerIn()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return false;
    bool ok = true;
    const auto refuse = [&](int call, std::initializer_list<scmp_arg_cmp> when, int error = EPERM) {
        ok = ok && seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(error), call, unsigned(when.size()),
                                          when.begin()) == 0;
    };
    const auto argHas = [](unsigned arg, scmp_datum_t bits) {
        return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, bits, bits};
    };
    // Sockets, programs, new processes. A thread (clone with CLONE_THREAD) is still allowed: the image
    // readers convert and scale on threads. clone3 hides its flags from the filter, so it answers "not
    // here" and the C library falls back to clone.
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(execve), SCMP_SYS(execveat),
                           SCMP_SYS(fork), SCMP_SYS(vfork)})
        refuse(call, {});
    refuse(SCMP_SYS(clone), {scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0}});
    refuse(SCMP_SYS(clone3), {}, ENOSYS);
    // Files opened to write, or made, or emptied; openat2 hides its flags as clone3 does.
    refuse(SCMP_SYS(creat), {});
    refuse(SCMP_SYS(openat2), {}, ENOSYS);
    for (const scmp_datum_t flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC}) {
        refuse(SCMP_SYS(open), {argHas(1, flag)});
        refuse(SCMP_SYS(openat), {argHas(2, flag)});
    }
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

} // namespace oru
