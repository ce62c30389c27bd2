/*
 * Decides whether a certificate is accepted for a host, using one pin that the first certificate
 * of the home address sets. Both acceptsUnverified() and validate() can end in pinAccepts(), so
 * either may set the pin. Until a home base is set no host counts as home, and nothing is pinned.
 */
#include "certificate_pin.h"

#include <QCryptographicHash>
#include <QUrl>

namespace oru {

bool CertificatePin::acceptsUnverified(const QSslCertificate& cert, const QString& host, int port)
{
    return pinAccepts(cert, host, port);
}

bool CertificatePin::validate(const std::optional<QSslCertificate>& cert, const QString& host, int port)
{
    if (!cert)
        return true;
    // Before there is a pin, other hosts pass here, although pinAccepts() would refuse them. Once
    // there is one, their certificates are compared with it too.
    if (!m_pinned && !isHomeHost(host, port))
        return true;
    return pinAccepts(*cert, host, port);
}

bool CertificatePin::pinAccepts(const QSslCertificate& cert, const QString& host, int port)
{
    if (cert.isNull())
        return false;
    const QByteArray der = cert.toDer();
    if (!m_pinned) {
        if (!isHomeHost(host, port))
            return false;
        m_pinned = fingerprintOf(der);
        return true;
    }
    if (fingerprintMatches(der, *m_pinned))
        return true;
    if (isHomeHost(host, port))
        m_rejectedAt = m_clock.now();
    return false;
}

QString CertificatePin::fingerprintOf(const QByteArray& der)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

bool CertificatePin::fingerprintMatches(const QByteArray& der, const QString& pin)
{
    return fingerprintOf(der) == pin.toLower();
}

bool CertificatePin::isAuthority(const QString& base, const QString& host, int port)
{
    if (base.isEmpty())
        return false;
    // A base that names no port gives -1 here, so it doesn't match port 443.
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.host() == host && url.port() == port;
}

} // namespace oru
