#include "timings.h"

#include <algorithm>
#include <cstddef>

namespace oru {

namespace {
milliseconds shrink(milliseconds value, int factor)
{
    return std::max(milliseconds(1), value / std::max(1, factor));
}
} // namespace

Timings Timings::shrunk(int factor) const
{
    Timings t = *this;
    // Walk the durations as an array: they are all the struct holds before its answer limits.
    constexpr size_t durationBytes = offsetof(Timings, answerLimits);
    static_assert(durationBytes % sizeof(milliseconds) == 0);
    auto* fields = reinterpret_cast<milliseconds*>(&t);
    for (size_t i = 0; i < durationBytes / sizeof(milliseconds); ++i)
        fields[i] = shrink(fields[i], factor);
    return t;
}

} // namespace oru
