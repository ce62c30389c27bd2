#pragma once

#include "app/client/oru_family_records.h"
#include "app/pairing/pairing_client.h"
#include "engine/clock.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class OruClient;
struct Timings;

// The pairing behind a "connect a phone" screen. It asks the server for a pairing, asks for a fresh one
// before the code lapses, watches every device it asked for until one becomes active, and on stop
// withdraws them all. Each screen owns one session from its first showing until it is removed.
class PairingSession : public QObject {
    Q_OBJECT
public:
    PairingSession(std::shared_ptr<PairingClient> client, Clock& clock, const Timings& timings,
                   QObject* parent = nullptr);
    PairingSession(OruClient& client, Clock& clock, const Timings& timings, QObject* parent = nullptr);
    ~PairingSession() override;

    // Asks for the first pairing; completes once it is answered. Only the first call does anything.
    QCoro::Task<> start();
    // Withdraws every device this session asked for; true when all of them went (also when there were none).
    // A device that could not be withdrawn stays listed, so a later stop tries it again.
    QCoro::Task<bool> stop();
    // Cancels the status checks and the next request for a pairing.
    void stopTimers();
    // Ends the session without withdrawing anything; late answers change nothing and notify nobody.
    void dispose();

    const std::optional<OruPairing>& pairing() const { return m_pairing; }
    bool isPaired() const { return m_paired; }
    // When the current typed code lapses, in the local zone; none without a typed code or a readable expiry.
    const std::optional<QDateTime>& codeExpiry() const { return m_codeExpiry; }
    const QStringList& mintedDeviceIds() const { return m_mintedIds; }
    bool isStarted() const { return m_started; }
    bool isDisposed() const { return m_flags->disposed; }
    bool isChecking() const { return m_checkTimer.isActive(); }
    bool isRemintPending() const { return m_remintTimer.isActive(); }

signals:
    // A new pairing arrived, or the session became paired.
    void changed();

private:
    // Read by answers that come back after the session is gone.
    struct Flags {
        bool disposed = false;
        bool stopped = false;
    };

    QCoro::Task<> mint();
    QCoro::Task<> check();

    std::shared_ptr<PairingClient> m_client;
    Clock& m_clock;
    const Timings& m_timings;
    std::shared_ptr<Flags> m_flags = std::make_shared<Flags>();

    std::optional<OruPairing> m_pairing;
    bool m_paired = false;
    std::optional<QDateTime> m_codeExpiry;
    QStringList m_mintedIds;
    Timer m_checkTimer;
    Timer m_remintTimer;
    bool m_checkRunning = false;
    bool m_started = false;
};

} // namespace oru
