#include "pairing_display.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace oru {

CodeCountdown codeTimeLeft(const std::optional<QDateTime>& expiry, const QDateTime& now)
{
    if (!expiry)
        return {1.0, QStringLiteral("Works for an hour, for one device")};

    // Whole seconds cut toward zero, then minutes rounded up: half a second left is no minute at all.
    const qint64 seconds = now.msecsTo(*expiry) / 1000;
    const qint64 minutes = seconds > 0 ? (seconds + 59) / 60 : -(-seconds / 60);

    QString text;
    if (minutes > 1)
        text = QStringLiteral("Works for ") + QString::number(minutes) +
               QStringLiteral(" more minutes, for ") + QStringLiteral("one device");
    else if (minutes == 1)
        text = QStringLiteral("Works for a minute more, for one device");
    else
        text = QStringLiteral("This code has expired.");
    return {double(std::clamp<qint64>(minutes, 0, 60)) / 60.0, text};
}

QString shownPairingCode(const OruPairing& pairing)
{
    if (pairing.pairCode)
        return *pairing.pairCode;
    const QString& code = pairing.pairingCode;
    // Characters as a person sees them: an emoji or an accented letter is one, however many UTF-16 units.
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.append(at);
    if (bounds.size() == 6)
        return code.left(bounds[2]) + QLatin1Char(' ') + code.mid(bounds[2]);
    return code;
}

std::optional<QString> pairingQrContent(const OruPairing& pairing)
{
    if (pairing.pairLink)
        return pairing.pairLink;
    return pairing.qrPayload;
}

} // namespace oru
