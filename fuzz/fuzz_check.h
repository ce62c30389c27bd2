#pragma once

// A promise a fuzzer holds its target to. A broken one aborts, naming the fuzzer (`kFuzzerName`, defined by
// the file that checks) and the line, so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace oru::fuzz {

[[noreturn]] inline void broken(const char* fuzzer, const char* what, int line)
{
    std::fprintf(stderr, "%s: broken at line %d: %s\n", fuzzer, line, what);
    std::abort();
}

} // namespace oru::fuzz

#define ORU_FUZZ_CHECK(condition)                                                                            \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::oru::fuzz::broken(kFuzzerName, #condition, __LINE__);                                          \
    } while (0)
