/*
 * Writes a detached task's failure as one warning line: area, fixed phrase, then the reason.
 */
#include "detach.h"

#include <QDebug>

namespace oru {

void logDetachedFailure(const char* area, const char* what)
{
    qWarning().noquote() << QString::fromUtf8(area) + QStringLiteral(": background task failed: ") +
                                QString::fromUtf8(what);
}

} // namespace oru
