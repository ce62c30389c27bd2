#pragma once

#include <QString>

namespace oru {

// The one way the app writes a measured number: rounded halves away from zero to `decimals` places (0 or
// 1), with exactly that many decimals, and never as "-0" or "-0.0".
QString roundedText(double value, int decimals);

// A size in gigabytes as the models page and the health problems write it: "4" for 4.0, "3.5" for 3.5.
QString gbText(double gigabytes);

} // namespace oru
