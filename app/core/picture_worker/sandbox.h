#pragma once

#include <sys/types.h>

// A sanitizer's runtime maps terabytes of shadow and makes calls of its own while it reports.
#if defined(__SANITIZE_ADDRESS__)
#define ORU_PICTURE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORU_PICTURE_SANITIZED 1
#endif
#endif

namespace oru {

// Ties the worker to the app before it does anything else: it is killed when `parent` (the app's process, the
// one that started it) ends, and gives up at once when that has happened already. It also writes no core
// file, can't be read or traced by the person's other programs, and no program it could start gains rights.
// False when its parent is gone.
bool tiePictureWorkerTo(pid_t parent);

enum class LandlockOutcome { Applied, NotOffered, Failed };

// Landlock on this thread and every thread it starts: every filesystem right the kernel knows, TCP bind and
// connect, abstract unix sockets and signals to any process outside are handled and none is granted back.
// Needs no new privileges set first. Calls only the kernel.
LandlockOutcome landlockPictureWorker();

// The allow-list filter on every thread of the worker: only the calls decoding needs from here on, their
// arguments bound where the filter can read them; every other call fails with ENOSYS. `self` is the worker's
// own process, the only one it may signal.
bool filterPictureWorker(pid_t self);

// Shuts the worker in once its readers are loaded: Landlock where the kernel has it (a line on standard
// error where it has not), then the filter. False when either could not be set; the worker then serves
// nothing.
bool shutPictureWorkerIn();

} // namespace oru
