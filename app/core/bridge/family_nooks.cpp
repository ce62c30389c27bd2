/*
 * Keeps what others have read of the family and fetches nothing itself. A refresh is stored in two
 * forms: a current view, which empties when its read fails, and the last good lists, which outlive
 * failures and are ordered by read number. Only setNooks() tells listeners; after take() or
 * clear() that is left to the caller.
 */
#include "family_nooks.h"

#include "app/core/bridge/bridge_links.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "engine/clock.h"

namespace oru {

namespace {

// Devices the server counts as active that were also seen just now.
qint64 countActiveNow(const QList<OruDevice>& devices, const Clock& clock)
{
    qint64 active = 0;
    for (const OruDevice& device : devices) {
        if (device.isActive() && devicePresenceLabel(device.lastSeenAt, clock) == QLatin1String("Active now"))
            ++active;
    }
    return active;
}

} // namespace

BridgeFamily::BridgeFamily(const BridgeLinks& links)
    : QObject(&links.bridge()), m_bridge(links.bridge()), m_links(links)
{}

void BridgeFamily::take(const std::optional<QList<OruDevice>>& devices,
                        const std::optional<QList<OruConnectedFamily>>& families, quint64 serial,
                        const std::optional<Value>& nooks)
{
    // A failed device read gives 0 here, while clear() leaves no count at all.
    m_activeDevices = countActiveNow(devices.value_or(QList<OruDevice>{}), m_bridge.state().clock());
    m_families.clear();
    for (const OruConnectedFamily& family : families.value_or(QList<OruConnectedFamily>{})) {
        if (family.state != QLatin1String("disconnected"))
            m_families.append(family);
    }
    // Both lists share one number, so they are replaced together or not at all. With read 5 kept,
    // a late read 4 changes neither.
    if (devices && families && serial > m_familyReadSerial) {
        m_familyDevices = *devices;
        m_connectedFamilies = m_families;
        m_familyReadSerial = serial;
    }
    // A failed read keeps the earlier listing.
    if (nooks)
        m_nooks = *nooks;
}

void BridgeFamily::clear()
{
    // The read number stays, so older reads are still refused after clearing.
    m_activeDevices.reset();
    m_families.clear();
    m_familyDevices.reset();
    m_connectedFamilies.reset();
}

void BridgeFamily::setNooks(Value listing)
{
    m_nooks = std::move(listing);
    m_links.notify();
}

bool BridgeFamily::showNooks() const
{
    if (!m_nooks)
        return false;
    // "beta" is enough even when "yours" is empty.
    if (isTrue(member(*m_nooks, "beta")))
        return true;
    const Value* yours = asList(member(*m_nooks, "yours"));
    return yours && !yours->empty();
}

} // namespace oru
