#pragma once

#include <QDebug>
#include <QString>

namespace oru {

// One prefix for every line the desktop core logs, wherever the line is written.
inline void desktopLog(const QString& line)
{
    qInfo().noquote() << QStringLiteral("desktop: ") + line;
}

} // namespace oru
