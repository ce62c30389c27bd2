#include "update_framework.h"

#include <QMetaObject>

namespace oru {

void FeedlessUpdateFramework::checkForUpdates(bool)
{
    // Events arrive after the call has returned, as they do from a layer that works in the background.
    report({UpdateEvent::Kind::checking, std::nullopt, std::nullopt});
    report({UpdateEvent::Kind::notAvailable, std::nullopt, std::nullopt});
}

void FeedlessUpdateFramework::report(UpdateEvent event)
{
    QMetaObject::invokeMethod(
        this,
        [this, event = std::move(event)] {
            if (m_listener)
                m_listener(event);
        },
        Qt::QueuedConnection);
}

} // namespace oru
