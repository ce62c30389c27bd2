#include "timings.h"

#include <algorithm>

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
    // Walk the struct as an array of durations: it holds nothing else.
    static_assert(sizeof(Timings) % sizeof(milliseconds) == 0);
    auto* fields = reinterpret_cast<milliseconds*>(&t);
    for (size_t i = 0; i < sizeof(Timings) / sizeof(milliseconds); ++i)
        fields[i] = shrink(fields[i], factor);
    return t;
}

} // namespace oru
