#pragma once

// Every test source sees this first (the test targets name it on the compiler's command line), so a failed
// comparison of texts prints their words rather than their bytes. Defined in test_main.cpp.

#include <QString>
#include <iosfwd>

void PrintTo(const QString& text, std::ostream* out);
