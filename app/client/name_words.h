#pragma once

#include <QString>

namespace oru {

// The first word of a person's name: the first run of non-white-space characters of the trimmed name.
// Any Unicode white space separates words (no-break space, em space, line separator, next line...).
inline QString firstNameWord(const QString& name)
{
    const QString trimmed = name.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    return trimmed.left(end);
}

} // namespace oru
