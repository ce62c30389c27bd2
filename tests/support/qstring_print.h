#pragma once

// Every test source sees this first (the test targets name it on the compiler's command line), so a failed
// comparison of texts prints their words rather than their bytes. Defined in the test support library, so
// a test binary with a main of its own has it too.

#include <QString>
#include <iosfwd>

void PrintTo(const QString& text, std::ostream* out);
