#pragma once

// A screen reader's ears on the session's accessibility bus (AT-SPI), for the journeys on a real X server:
// it asks the registry for the events a reader follows, keeps every one it hears, and reads the object each
// came from over the bus, as a reader does. What the program only tells Qt (an alert event the Linux bridge
// drops) never reaches it.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace oru::test {

// What gives a session its accessibility bus (at-spi2-core), started by the journeys' own main.
inline constexpr const char* kAccessibilityBusLauncher = "/usr/libexec/at-spi-bus-launcher";

class ScreenReader : public QObject {
    Q_OBJECT
public:
    ScreenReader();
    ~ScreenReader() override;

    // Meets the accessibility bus and has the program tell it what a reader follows; false (see why()) when
    // the session has no accessibility bus or the program never spoke on it.
    bool listen();
    QString why() const { return m_why; }

    // Whether `text` was said as news: an alert that showed named `text`, or took it as its name.
    bool alerted(const QString& text);
    // Whether a control named `name` took `text` as its description.
    bool described(const QString& name, const QString& text);
    // What was heard and read so far, one line each, for a failure to show.
    QStringList told() const;

private slots:
    void hear(const QDBusMessage& message);

private:
    struct Event {
        QString service;
        QString path;
        QString detail; // "showing", "accessible-name", "accessible-description"
        int detail1 = 0;
        // The object it came from, read over the bus once asked about (empty when it went meanwhile).
        std::optional<QString> name, role, description;
    };
    // Reads `property` ("Name", "Description") or, for none, the role (its number on the bus) of every
    // event `wanted` picks that has not been read yet, all asked at once.
    void read(const std::function<bool(const Event&)>& wanted, const QString& property);
    static std::optional<QString>& slotOf(Event& e, const QString& property);
    QDBusMessage call(const QDBusMessage& message);

    QDBusConnection m_bus;
    QList<Event> m_events;
    QString m_why;
};

} // namespace oru::test
