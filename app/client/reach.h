#pragma once

#include <QString>

namespace oru {

// Why a request did not reach the server, in the words the user sees (reachReason).
enum class ReachFailure { pinRejected, awayOff, nothingAnswered, other };

// "ReachFailure.pinRejected" and so on.
QString reachFailureName(ReachFailure kind);

// One sentence per kind. The Local Network hint is added to `nothingAnswered` only where the system has that
// setting (macOS 15 and later); the overload without the flag reads the running system each time.
QString reachReason(ReachFailure kind);
QString reachReason(ReachFailure kind, bool localNetworkHint);

// True when the first run of digits followed by "." in the version text is a number above 14.
bool macHasLocalNetwork(const QString& osVersion);

// The running system's version text, empty when it cannot be read.
QString osVersion();

// Whether the running system has the Local Network privacy setting: macOS 15 and later only.
bool localNetworkHintApplies();

// The sentence for a request that the server's device gate refused.
QString notPairedSentence();

} // namespace oru
