#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace oru {

class Clock;

// What the self-update layer reports while it checks, downloads and installs.
struct UpdateEvent {
    enum class Kind {
        error,        // `text` may say what went wrong
        checking,     // a check has started
        available,    // an update was found; `displayVersion` when the event carries the update
        notAvailable, // nothing newer, or no feed could be reached
        downloaded,   // the update is ready to install
        aboutToQuit,  // the application quits to install it
        other         // anything else the layer reports; changes nothing
    };
    Kind kind = Kind::other;
    std::optional<QString> text;
    std::optional<QString> displayVersion;
};

// The application's self-update layer, as the updater drives it. Its two preferences (automatic checks and
// automatic install) are kept by the host and set through the desktop channel, not here. Each call may throw
// when the layer cannot take the request; what happens after a check is reported through the listener.
class UpdateFramework {
public:
    using Listener = std::function<void(const UpdateEvent&)>;

    virtual ~UpdateFramework() = default;
    virtual void setFeedUrl(const QUrl& feed) = 0;
    virtual void setScheduledCheckInterval(std::chrono::milliseconds interval) = 0;
    // `inBackground` false: the user (or the server, for the user) asked for it now.
    virtual void checkForUpdates(bool inBackground) = 0;
    // The one listener; a later one replaces it.
    virtual void setListener(Listener listener) = 0;
};

// The layer of this platform. There is no published update feed to install from, so every check reports
// "checking" and then "no update" on the next turn of the event loop, as a layer that could not reach its
// feed would.
class FeedlessUpdateFramework final : public QObject, public UpdateFramework {
    Q_OBJECT
public:
    explicit FeedlessUpdateFramework(QObject* parent = nullptr) : QObject(parent) {}

    void setFeedUrl(const QUrl& feed) override { m_feed = feed; }
    void setScheduledCheckInterval(std::chrono::milliseconds interval) override { m_interval = interval; }
    void checkForUpdates(bool inBackground) override;
    void setListener(Listener listener) override { m_listener = std::move(listener); }

    QUrl feedUrl() const { return m_feed; }
    std::chrono::milliseconds scheduledCheckInterval() const { return m_interval; }

private:
    void report(UpdateEvent event);

    QUrl m_feed;
    std::chrono::milliseconds m_interval{0};
    Listener m_listener;
};

} // namespace oru
