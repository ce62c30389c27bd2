#pragma once

#include "app/client/oru_family_records.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class OruClient;

// The three server calls a pairing session makes. Answers follow the client: none of them throws, and a
// failure is "nothing" (or false for a revoke).
class PairingClient {
public:
    virtual ~PairingClient() = default;

    // A new pairing, or nothing when the server refused or could not be reached.
    virtual QCoro::Task<std::optional<OruPairing>> startPairing() = 0;
    // The device's status text ("pending", "active", ...), or nothing.
    virtual QCoro::Task<std::optional<QString>> deviceStatus(QString id) = 0;
    // True when the server withdrew the device.
    virtual QCoro::Task<bool> revokeDevice(QString id) = 0;
};

// The pairing calls of the real server client. A client that is gone answers nothing.
class OruPairingClient final : public PairingClient {
public:
    explicit OruPairingClient(OruClient& client);

    QCoro::Task<std::optional<OruPairing>> startPairing() override;
    QCoro::Task<std::optional<QString>> deviceStatus(QString id) override;
    QCoro::Task<bool> revokeDevice(QString id) override;

private:
    QPointer<OruClient> m_client;
};

} // namespace oru
