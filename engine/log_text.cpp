/*
 * Makes text fit for a single log line: control characters, line separators, direction controls
 * and backslashes become visible escapes, and the rest stays as it is. logSafe() tests each UTF-16
 * unit with needsEscape() and falls back to hexEscape() where there is no short form.
 */
#include "log_text.h"

namespace oru {

namespace {

// Direction marks and overrides: they turn the rest of a line around on screen, so a logged text could show
// other words than it holds.
bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool needsEscape(char16_t c)
{
    // The backslash counts too, so a typed \n (logged as \\n) differs from a real line break.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == u'\\' ||
           isBidiControl(c);
}

QString hexEscape(char16_t c)
{
    if (c <= 0xFF)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

} // namespace

QString logSafe(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size() && !needsEscape(text[first].unicode()))
        ++first;
    // Also the way out for empty text.
    if (first == text.size())
        return text.toString();
    QString out = text.left(first).toString();
    out.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!needsEscape(c)) {
            out += QChar(c);
            continue;
        }
        switch (c) {
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case 0x07:
            out += QLatin1String("\\a");
            break;
        case 0x1B:
            out += QLatin1String("\\e");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        default:
            out += hexEscape(c);
            break;
        }
    }
    return out;
}

} // namespace oru
