#include "engine_context.h"

#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <stdexcept>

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

void EngineContext::missingService(const std::type_info& type) const
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    const QString message =
        QStringLiteral("engine \"%1\" has no %2 service: whoever makes the engine registers it "
                       "before the entry point runs")
            .arg(m_role, name);
    qCritical().noquote() << message;
    throw std::logic_error(message.toStdString());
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

void EngineContext::markViewPlaced(QWidget* view)
{
    if (m_viewPlaced)
        return;
    m_viewPlaced = true;
    m_placedView = view;
    // An opaque view that covers the root is painted without the root.
    if (view && view != m_rootView)
        view->installEventFilter(this);
    emit viewPlaced();
}

bool EngineContext::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || !watched || (watched != m_rootView && watched != m_placedView))
        return QObject::eventFilter(watched, event);
    if (watched == m_placedView) {
        m_placedView->removeEventFilter(this);
        if (!m_viewDrawn) {
            m_viewDrawn = true;
            QTimer::singleShot(0, this, [this] { emit viewDrawn(); });
        }
        return QObject::eventFilter(watched, event);
    }
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        // Report after the paint has finished, not from inside it.
        QTimer::singleShot(0, this, [this] { emit firstFrame(); });
    }
    // A view added to a shown root is shown a turn of the loop later: a paint before that is still empty.
    // The root's children are painted in the same pass as the root.
    const bool viewShown = m_placedView ? m_placedView->isVisible() : m_viewPlaced;
    if (!m_viewDrawn && viewShown) {
        m_viewDrawn = true;
        QTimer::singleShot(0, this, [this] { emit viewDrawn(); });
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
    // Last registered first: a service may still use those it was made from while it goes.
    while (!m_services.empty()) {
        std::shared_ptr<void> last = std::move(m_services.back().second);
        m_services.pop_back();
        last.reset();
    }
    m_channels.clear();
}

} // namespace oru
