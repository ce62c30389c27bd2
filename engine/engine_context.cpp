#include "engine_context.h"

#include <QEvent>
#include <QTimer>

namespace oru {

EngineContext::EngineContext(QString role, QObject* parent) : QObject(parent), m_role(std::move(role)) {}

EngineContext::~EngineContext()
{
    shutdown();
}

void EngineContext::attachChannel(std::unique_ptr<MethodChannel> channel)
{
    if (!channel)
        return;
    const QString name = channel->name();
    m_channels[name] = std::move(channel);
}

void EngineContext::detachChannel(const QString& name)
{
    m_channels.erase(name);
}

MethodChannel* EngineContext::channel(const QString& name) const
{
    const auto it = m_channels.find(name);
    return it == m_channels.end() ? nullptr : it->second.get();
}

void EngineContext::setRootView(QWidget* view)
{
    if (m_rootView == view)
        return;
    if (m_rootView) {
        m_rootView->removeEventFilter(this);
        delete m_rootView.data();
    }
    m_rootView = view;
    if (view)
        view->installEventFilter(this);
}

bool EngineContext::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rootView && event->type() == QEvent::Paint && !m_firstFrameSeen) {
        m_firstFrameSeen = true;
        // Report after the paint has finished, not from inside it.
        QTimer::singleShot(0, this, [this] { emit firstFrame(); });
    }
    return QObject::eventFilter(watched, event);
}

void EngineContext::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    emit shuttingDown();
    if (m_rootView) {
        m_rootView->removeEventFilter(this);
        delete m_rootView.data();
    }
    // Children first: they may still reach services and channels while they are destroyed.
    const auto kids = children();
    for (QObject* child : kids)
        delete child;
    m_services.clear();
    m_channels.clear();
}

} // namespace oru
