#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Character classes shared by the markdown scanners. Whitespace is the ASCII set and every Unicode separator
// (spaces, the line and the paragraph separator), so an address never runs across a line separator.
namespace oru::markdown {

inline bool isSpaceChar(QChar c)
{
    return c.isSpace();
}

inline bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

inline bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

inline bool isWordChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c.unicode() == u'_';
}

inline QStringView trimSpace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceChar(text[begin]))
        ++begin;
    while (end > begin && isSpaceChar(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

inline QString trimmed(QStringView text)
{
    return trimSpace(text).toString();
}

} // namespace oru::markdown
