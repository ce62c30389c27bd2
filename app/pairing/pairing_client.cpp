#include "pairing_client.h"

#include "app/client/oru_client.h"

namespace oru {

namespace {
template <typename T> QCoro::Task<T> answered(T value)
{
    co_return value;
}
} // namespace

OruPairingClient::OruPairingClient(OruClient& client) : m_client(&client) {}

// Each call hands back the client's own task, so nothing here runs after the adapter is gone.
QCoro::Task<std::optional<OruPairing>> OruPairingClient::startPairing()
{
    if (!m_client)
        return answered<std::optional<OruPairing>>(std::nullopt);
    return m_client->startPairing();
}

QCoro::Task<std::optional<QString>> OruPairingClient::deviceStatus(QString id)
{
    if (!m_client)
        return answered<std::optional<QString>>(std::nullopt);
    return m_client->deviceStatus(std::move(id));
}

QCoro::Task<bool> OruPairingClient::revokeDevice(QString id)
{
    if (!m_client)
        return answered(false);
    return m_client->revokeDevice(std::move(id));
}

} // namespace oru
