/*
 * Test doubles for the host's process exit, notifier and tray. They keep what the host hands them
 * in public fields for a test to read, and the tray also emits its signals when the test calls
 * click, clickMessage, setAvailable or answer. PostedNotice is the shared record, used both for
 * delivered notices and for tray messages.
 */
#pragma once

#include "host/notifier.h"
#include "host/quit_protocol.h"
#include "host/tray_item.h"

#include <QString>
#include <vector>

namespace oru::host::test {

class RecordingExit final : public ProcessExit {
public:
    // Returns to its caller, so code after an exit call still runs and a second exit is recorded
    // too.
    void exit(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

struct PostedNotice {
    QString id;
    QString title;
    QString body;
};

class RecordingNotifier final : public Notifier {
public:
    using Notifier::Notifier;
    std::vector<PostedNotice> posted;
    // As when no notification service takes a notice.
    void noServiceFor(const QString& title, const QString& body) { fallBack(title, body); }

protected:
    void deliver(const QString& id, const QString& title, const QString& body) override
    {
        posted.push_back({id, title, body});
    }
};

// A tray the test places anywhere, or takes away; it records what the host put into it.
class FakeTray final : public TrayItem {
public:
    FakeTray(bool available, QRect rect) : available(available), rect(rect) {}

    bool isAvailable() const override { return available; }
    bool isKnown() const override { return answered; }
    void install(const QIcon& icon, const QString& name, QMenu* menu) override
    {
        installed = !icon.isNull();
        this->name = name;
        this->menu = menu;
    }
    void remove() override { installed = false; }
    QRect geometry() const override { return rect; }
    bool showMessage(const QString& title, const QString& body) override
    {
        // False means the message was neither taken nor recorded: no icon is installed, or the
        // test cleared takesMessages.
        if (!installed || !takesMessages)
            return false;
        messages.push_back({QString(), title, body});
        return true;
    }
    void click() { emit clicked(); }
    void clickMessage() { emit messageClicked(); }
    void setAvailable(bool now)
    {
        available = now;
        emit availabilityChanged(now);
    }
    // The desktop's first answer, for a tray made before it had one.
    void answer(bool there)
    {
        // Set before any signal goes out, so a slot that asks isKnown already gets true. A changed
        // availability is announced before known.
        answered = true;
        if (there != available)
            setAvailable(there);
        emit known();
    }

    bool available;
    bool answered = true;
    QRect rect;
    bool takesMessages = true;
    bool installed = false;
    QString name;
    QMenu* menu = nullptr;
    std::vector<PostedNotice> messages;
};

} // namespace oru::host::test
