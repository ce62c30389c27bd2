#include "family_nooks.h"

#include "app/core/bridge/shell_bridge.h"

namespace oru {

BridgeFamily::BridgeFamily(ShellBridge& bridge) : QObject(&bridge), m_bridge(bridge) {}

void BridgeFamily::setNooks(Value listing)
{
    m_nooks = std::move(listing);
    m_bridge.notify();
}

bool BridgeFamily::showNooks() const
{
    if (!m_nooks)
        return false;
    if (isTrue(member(*m_nooks, "beta")))
        return true;
    const Value* yours = asList(member(*m_nooks, "yours"));
    return yours && !yours->empty();
}

} // namespace oru
