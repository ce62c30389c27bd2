/*
 * Routes each activity report by the hub role as it stands at that moment, so a role that changes
 * later needs no new wiring.
 */
#include "activity_relay.h"

#include "engine/engine_context.h"

namespace oru {

ActivityRelay& ActivityRelay::of(EngineContext& engine)
{
    if (ActivityRelay* relay = engine.service<ActivityRelay>())
        return *relay;
    auto relay = std::make_shared<ActivityRelay>();
    engine.setService<ActivityRelay>(relay);
    return *relay;
}

void ActivityRelay::setHub(std::function<QString()> role, std::function<void()> sendActivityIntent)
{
    m_role = std::move(role);
    m_sendIntent = std::move(sendActivityIntent);
}

void ActivityRelay::setCallback(std::function<void()> callback)
{
    m_callback = std::move(callback);
}

void ActivityRelay::report()
{
    const QString role = m_role ? m_role() : QString();
    // An empty role counts as main. Another role without a sender drops the report; it never falls
    // through to the callback.
    if (!role.isEmpty() && role != QLatin1String("main")) {
        if (m_sendIntent)
            m_sendIntent();
        return;
    }
    if (m_callback)
        m_callback();
}

} // namespace oru
