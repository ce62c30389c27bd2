#pragma once

#include <QString>
#include <QStringView>

namespace oru {

// A text made safe for one log line: every control character (C0, DEL, C1 and the Unicode line and paragraph
// separators) becomes a visible escape (\r, \n, \t, \a, \e, \xHH, \uHHHH), so text from outside can neither
// forge a line of its own nor reach the terminal as a command. Everything else is kept as it is.
QString logSafe(QStringView text);

} // namespace oru
