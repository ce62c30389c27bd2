#pragma once

#include <QString>
#include <QStringView>

namespace oru {

// A text made safe for one log line: every control character (C0, DEL, C1, the Unicode line and paragraph
// separators and the direction marks and overrides) becomes a visible escape (\r, \n, \t, \a, \e, \xHH,
// \uHHHH), so text from outside can neither forge a line of its own, turn a line around on screen nor reach
// the terminal as a command. A backslash is doubled, so one from outside never reads as an escape.
// Everything else is kept as it is.
QString logSafe(QStringView text);

} // namespace oru
