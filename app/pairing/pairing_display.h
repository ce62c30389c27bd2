#pragma once

#include "app/client/oru_family_records.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace oru {

// How much of a typed code's hour is left: the share for the ring and the line beside it.
struct CodeCountdown {
    double fraction = 1; // 0..1
    QString text;

    bool operator==(const CodeCountdown&) const = default;
};

// The countdown of a code that lapses at `expiry`, seen at `now`. Minutes are whole seconds left, rounded
// up; no expiry reads as a full hour.
CodeCountdown codeTimeLeft(const std::optional<QDateTime>& expiry, const QDateTime& now);

// The code a person types on the phone: the typed code as given, else the pairing code, with a six
// character one split "ABC DEF" so it is easier to read out.
QString shownPairingCode(const OruPairing& pairing);

// What the QR code holds: the pairing link, else the QR payload; nothing means no QR code is drawn.
std::optional<QString> pairingQrContent(const OruPairing& pairing);

} // namespace oru
