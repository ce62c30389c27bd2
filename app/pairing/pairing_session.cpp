#include "pairing_session.h"

#include "app/client/iso_date.h"
#include "engine/detach.h"
#include "engine/timings.h"

#include <QPointer>

namespace oru {

PairingSession::PairingSession(std::shared_ptr<PairingClient> client, Clock& clock, const Timings& timings,
                               QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_clock(clock), m_timings(timings),
      m_checkTimer(clock, this), m_remintTimer(clock, this)
{
    m_checkTimer.setInterval(m_timings.pairingCheck);
    connect(&m_checkTimer, &Timer::timeout, this, [this] {
        // A slow server must not pile checks up: a tick that finds one still running is skipped.
        if (!m_checkRunning)
            detach(check(), "pairing");
    });
    m_remintTimer.setSingleShot(true);
    connect(&m_remintTimer, &Timer::timeout, this, [this] { detach(mint(), "pairing"); });
}

PairingSession::PairingSession(OruClient& client, Clock& clock, const Timings& timings, QObject* parent)
    : PairingSession(std::make_shared<OruPairingClient>(client), clock, timings, parent)
{}

PairingSession::~PairingSession()
{
    dispose();
}

QCoro::Task<> PairingSession::start()
{
    if (m_started || m_paired || m_flags->disposed)
        co_return;
    m_started = true;
    auto first = mint();
    co_await std::move(first);
}

void PairingSession::stopTimers()
{
    m_checkTimer.stop();
    m_remintTimer.stop();
}

void PairingSession::dispose()
{
    m_flags->disposed = true;
    stopTimers();
    disconnect(this, &PairingSession::changed, nullptr, nullptr);
}

// Everything after an answer first asks whether the session is still there: the coroutines keep the
// client and the flags alive themselves and touch `this` only through `self`.
QCoro::Task<> PairingSession::mint()
{
    QPointer<PairingSession> self(this);
    const std::shared_ptr<PairingClient> client = m_client;
    const std::shared_ptr<Flags> flags = m_flags;

    auto request = client->startPairing();
    std::optional<OruPairing> answer = co_await std::move(request);

    if (flags->stopped) {
        // "Stop" was pressed while this was on its way: no new code may appear, and the device it made
        // must not outlive the stop either.
        if (answer && !answer->id.isEmpty()) {
            const QString id = answer->id;
            auto revoke = client->revokeDevice(id);
            const bool revoked = co_await std::move(revoke);
            if (!revoked && self && !self->m_mintedIds.contains(id))
                self->m_mintedIds.append(id); // a later stop tries it again
        }
        co_return;
    }
    if (!self || flags->disposed || m_paired)
        co_return;

    m_remintTimer.stop();
    if (!answer) {
        // The shown pairing, if any, stays until a request succeeds.
        m_remintTimer.start(m_timings.pairingRetry);
        co_return;
    }

    m_pairing = std::move(answer);
    m_codeExpiry.reset();
    if (m_pairing->pairCodeExpiresAt) {
        if (auto expiry = parseIsoDateTime(*m_pairing->pairCodeExpiresAt, m_clock.timeZone()))
            m_codeExpiry = expiry->toTimeZone(m_clock.timeZone());
    }
    // Earlier ids stay: a phone may still join with a code shown before this one.
    if (!m_pairing->id.isEmpty() && !m_mintedIds.contains(m_pairing->id))
        m_mintedIds.append(m_pairing->id);

    if (!m_checkTimer.isActive())
        m_checkTimer.start();
    m_remintTimer.start(m_pairing->pairCode ? m_timings.pairingRemintTypedCode : m_timings.pairingRemint);
    emit changed();
}

QCoro::Task<> PairingSession::check()
{
    QPointer<PairingSession> self(this);
    const std::shared_ptr<PairingClient> client = m_client;
    const std::shared_ptr<Flags> flags = m_flags;

    m_checkRunning = true;
    const QStringList ids = m_mintedIds;
    for (const QString& id : ids) {
        // A device withdrawn meanwhile is no longer watched.
        if (!m_mintedIds.contains(id))
            continue;
        auto request = client->deviceStatus(id);
        const std::optional<QString> status = co_await std::move(request);
        if (!self || flags->disposed)
            co_return;
        if (m_paired)
            break;
        if (!m_mintedIds.contains(id))
            continue; // withdrawn while we asked: that device is gone, whatever it said
        if (status == QStringLiteral("active")) {
            m_paired = true;
            stopTimers();
            emit changed();
            break;
        }
    }
    m_checkRunning = false;
}

QCoro::Task<bool> PairingSession::stop()
{
    QPointer<PairingSession> self(this);
    const std::shared_ptr<PairingClient> client = m_client;

    m_flags->stopped = true;
    m_remintTimer.stop();

    bool all = true;
    const QStringList ids = m_mintedIds;
    for (const QString& id : ids) {
        // The user asked for every device to go: carry on even when the screen goes away meanwhile.
        auto request = client->revokeDevice(id);
        const bool revoked = co_await std::move(request);
        if (!revoked)
            all = false;
        else if (self)
            self->m_mintedIds.removeAll(id);
    }
    if (all && self)
        self->stopTimers();
    co_return all;
}

} // namespace oru
