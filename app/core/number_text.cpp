#include "number_text.h"

#include <cmath>

namespace oru {

QString roundedText(double value, int decimals)
{
    const int places = decimals > 0 ? 1 : 0;
    const double scale = places ? 10.0 : 1.0;
    // std::round takes halves away from zero; printf alone would round 12.25 to even. Adding 0.0 turns a
    // rounded -0 into 0.
    const double rounded = std::round(value * scale) / scale + 0.0;
    return QString::number(rounded, 'f', places);
}

QString gbText(double gigabytes)
{
    return roundedText(gigabytes, gigabytes == std::trunc(gigabytes) ? 0 : 1);
}

} // namespace oru
