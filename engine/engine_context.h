#pragma once

#include "method_channel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <typeindex>

namespace oru {

// Everything one UI engine owns: its role, the engine ends of its channels, its per-engine services and
// the root view that the host embeds in a window. Engines share one process and one thread, so anything
// that would otherwise be a singleton lives here instead.
class EngineContext : public QObject {
    Q_OBJECT
public:
    explicit EngineContext(QString role, QObject* parent = nullptr);
    ~EngineContext() override;

    QString role() const { return m_role; }

    // Channels are attached by the host before the entry point runs. The context owns them.
    void attachChannel(std::unique_ptr<MethodChannel> channel);
    void detachChannel(const QString& name);
    MethodChannel* channel(const QString& name) const;

    // Per-engine services, one per type. Registering a type again replaces the earlier one.
    template <typename T>
    void setService(std::shared_ptr<T> service)
    {
        m_services[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(service));
    }
    template <typename T>
    T* service() const
    {
        const auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // The root view built by the entry point. The context owns it until the host puts it into a window;
    // shutdown deletes it wherever it lives.
    void setRootView(QWidget* view);
    QWidget* rootView() const { return m_rootView; }

    bool hasDrawnFirstFrame() const { return m_firstFrameSeen; }
    bool isShutDown() const { return m_shutDown; }

    // Destroys everything the engine made: root view, children of the context, services and channels.
    void shutdown();

signals:
    // Emitted once, after the root view has been painted for the first time.
    void firstFrame();
    void shuttingDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_role;
    std::map<QString, std::unique_ptr<MethodChannel>> m_channels;
    std::map<std::type_index, std::shared_ptr<void>> m_services;
    QPointer<QWidget> m_rootView;
    bool m_firstFrameSeen = false;
    bool m_shutDown = false;
};

} // namespace oru
