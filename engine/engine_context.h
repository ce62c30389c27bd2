#pragma once

#include "method_channel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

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

    // Per-engine services, one per type. Registering a type again replaces the earlier one; the new one
    // counts as registered last. They are released in the reverse order of registration, so a service
    // made from others goes before them.
    template <typename T> void setService(std::shared_ptr<T> service)
    {
        const std::type_index type(typeid(T));
        std::shared_ptr<void> earlier;
        for (auto it = m_services.begin(); it != m_services.end(); ++it) {
            if (it->first == type) {
                earlier = std::move(it->second);
                m_services.erase(it);
                break;
            }
        }
        m_services.emplace_back(type, std::static_pointer_cast<void>(std::move(service)));
        earlier.reset(); // only once the new one is in place
    }
    template <typename T> T* service() const
    {
        const std::type_index type(typeid(T));
        for (const auto& [key, value] : m_services) {
            if (key == type)
                return static_cast<T*>(value.get());
        }
        return nullptr;
    }
    // A service the engine cannot do without. Its absence is a wiring fault of whoever made the engine (the
    // host registers clock, timings and preferences on every engine): it throws with the type's name rather
    // than standing in a default that would hide the fault.
    template <typename T> T& require() const
    {
        if (T* found = service<T>())
            return *found;
        missingService(typeid(T));
    }

    // The root view built by the entry point. The context owns it until the host puts it into a window;
    // shutdown deletes it wherever it lives.
    void setRootView(QWidget* view);
    QWidget* rootView() const { return m_rootView; }

    bool hasDrawnFirstFrame() const { return m_firstFrameSeen; }

    // The entry point says its first real view, `view`, is in the root view. The host shows the engine's
    // window only then, so that the window's first frame is that view drawn whole, never an empty root.
    void markViewPlaced(QWidget* view = nullptr);
    bool isViewPlaced() const { return m_viewPlaced; }
    // Whether the root has been painted with the placed view shown in it.
    bool hasDrawnView() const { return m_viewDrawn; }
    bool isShutDown() const { return m_shutDown; }

    // Destroys everything the engine made: root view, children of the context, services and channels.
    void shutdown();

signals:
    // Emitted once, after the root view has been painted for the first time.
    void firstFrame();
    // Emitted once, by markViewPlaced.
    void viewPlaced();
    // Emitted once, after the first paint of the root with the placed view shown in it: the engine's first
    // frame that a person should see (the host keeps the quick panel and pop-outs transparent until then).
    void viewDrawn();
    void shuttingDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[noreturn]] void missingService(const std::type_info& type) const;

    QString m_role;
    std::map<QString, std::unique_ptr<MethodChannel>> m_channels;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_services; // in registration order
    QPointer<QWidget> m_rootView;
    QPointer<QWidget> m_placedView;
    bool m_firstFrameSeen = false;
    bool m_viewPlaced = false;
    bool m_viewDrawn = false;
    bool m_shutDown = false;
};

} // namespace oru
