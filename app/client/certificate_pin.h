#pragma once

#include "engine/clock.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QString>

#include <optional>

namespace oru {

// Trust on first use for the home address: the first certificate accepted there is pinned (SHA-256 of its DER
// form, in memory only) and every later certificate of that address must match it.
class CertificatePin {
public:
    explicit CertificatePin(Clock& clock) : m_clock(clock) {}

    // The normalised home base ("https://host:port"); the pin itself survives a change of base.
    void setHomeBase(const QString& homeBase) { m_homeBase = homeBase; }

    // The platform could not verify the certificate (self-signed, for example): true lets the handshake go on.
    bool acceptsUnverified(const QSslCertificate& cert, const QString& host, int port);
    // The check when the TLS session is set up and after every answer; no certificate for plain HTTP.
    bool validate(const std::optional<QSslCertificate>& cert, const QString& host, int port);
    // Pins the first certificate of the home address, then accepts only that one.
    bool pinAccepts(const QSslCertificate& cert, const QString& host, int port);

    bool isHomeHost(const QString& host, int port) const { return isAuthority(m_homeBase, host, port); }

    std::optional<QString> pinnedFingerprint() const { return m_pinned; }
    std::optional<QDateTime> pinRejectedAt() const { return m_rejectedAt; }

    // The SHA-256 of `der` as lowercase hex equals the pin in lower case.
    static bool fingerprintMatches(const QByteArray& der, const QString& pin);
    static QString fingerprintOf(const QByteArray& der);
    // The base parses as an address whose host is exactly `host` and whose port is `port`.
    static bool isAuthority(const QString& base, const QString& host, int port);

private:
    Clock& m_clock;
    QString m_homeBase;
    std::optional<QString> m_pinned;
    std::optional<QDateTime> m_rejectedAt;
};

} // namespace oru
