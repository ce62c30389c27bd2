/*
 * Turns a ReachFailure into a fixed name or a sentence for the user. The one-argument reachReason
 * asks about the running system and passes the result to the two-argument one, whose text depends
 * on its arguments alone. The system check combines the platform name with the version test in
 * macHasLocalNetwork.
 */
#include "reach.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace oru {

QString reachFailureName(ReachFailure kind)
{
    // There is no default label, so compilers that warn about unhandled enum values can point here
    // when a kind is added. The return after the switch serves `other` and any value outside the
    // enum.
    switch (kind) {
    case ReachFailure::pinRejected:
        return QStringLiteral("ReachFailure.pinRejected");
    case ReachFailure::awayOff:
        return QStringLiteral("ReachFailure.awayOff");
    case ReachFailure::nothingAnswered:
        return QStringLiteral("ReachFailure.nothingAnswered");
    case ReachFailure::other:
        break;
    }
    return QStringLiteral("ReachFailure.other");
}

QString reachReason(ReachFailure kind)
{
    // Only the one kind needs the system version; don't read it for the others.
    return reachReason(kind, kind == ReachFailure::nothingAnswered && localNetworkHintApplies());
}

QString reachReason(ReachFailure kind, bool localNetworkHint)
{
    switch (kind) {
    case ReachFailure::pinRejected:
        return QStringLiteral(
            "Oru found something at this address, but it isn't your Oru Server. If you replaced or reinstalled "
            "your Mac, set this device up again to trust the new one. Otherwise another device may be using your "
            "server's address. Don't enter your password until you've checked.");
    case ReachFailure::awayOff:
        return QStringLiteral(
            "Away-from-home access is turned off. Oru will reconnect when you're back on your home Wi-Fi.");
    case ReachFailure::nothingAnswered: {
        QString sentence = QStringLiteral(
            "Oru got no answer from your Oru Server. Check that this Mac is online. Oru will reconnect on its own.");
        // The hint follows a complete sentence, so its text starts with a space. The flag has no
        // effect on the other kinds.
        if (localNetworkHint)
            sentence += QStringLiteral(
                " At home? Check that Oru is turned on in System Settings, Privacy & Security, Local Network.");
        return sentence;
    }
    case ReachFailure::other:
        break;
    }
    return QStringLiteral("Your Oru Server didn't finish answering. It may be restarting or busy. Oru will keep trying.");
}

bool macHasLocalNetwork(const QString& version)
{
    static const QRegularExpression majorDot(QStringLiteral("([0-9]+)\\.")); // immutable after construction
    const QRegularExpressionMatch match = majorDot.match(version);
    // Text without digits directly before a dot, including empty text, counts as having no such
    // setting.
    if (!match.hasMatch())
        return false;
    bool ok = false;
    // Only the first match is used: "15.1" gives 15 and passes, "14.6" fails, and "10.15.7" gives
    // 10 and fails. A number too large for the type clears ok, so it also gives false.
    const qlonglong major = match.captured(1).toLongLong(&ok);
    return ok && major > 14;
}

QString osVersion()
{
    return QSysInfo::productVersion();
}

bool localNetworkHintApplies()
{
    // The setting exists only on macOS; elsewhere a version such as Debian's "12" must never add the hint.
    return QSysInfo::productType() == QLatin1String("macos") && macHasLocalNetwork(osVersion());
}

QString notPairedSentence()
{
    return QStringLiteral("This device isn't paired with your Oru. Pair it from a device that is, or at home.");
}

} // namespace oru
