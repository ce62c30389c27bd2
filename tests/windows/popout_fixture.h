#pragma once

#include "app/shell/glass/overlay_layer.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/popout_request.h"
#include "shell/gallery_support.h"
#include "shell/kit_fixture.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QTest>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace oru::test {

// Stands in for the main engine's answers. Every call is recorded and answered on a later turn of the event
// loop, as the hub does: from `replies` by name, or held until the test answers it.
class FakeRequests {
public:
    struct Slot {
        std::optional<Value> reply;
        bool fail = false;
        std::coroutine_handle<> waiter;
    };
    struct Call {
        QString name;
        Value args;
        std::shared_ptr<Slot> slot;
        bool answered() const { return slot->reply.has_value() || slot->fail; }
    };

    ~FakeRequests()
    {
        // A coroutine left waiting would never finish: answer what is still out, as a closing hub does.
        for (Call& call : calls)
            if (!call.answered())
                answer(call, Value{{"ok", false}, {"error", "closed"}});
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    PopoutRequest fn()
    {
        return [this](QString name, Value args) { return call(std::move(name), std::move(args)); };
    }

    // Replies given by name unless `hold` lists the name.
    std::map<QString, Value> replies;
    std::set<QString> hold;
    std::deque<Call> calls;

    std::vector<Call*> named(const QString& name)
    {
        std::vector<Call*> out;
        for (Call& c : calls)
            if (c.name == name)
                out.push_back(&c);
        return out;
    }
    Call* last(const QString& name)
    {
        auto all = named(name);
        return all.empty() ? nullptr : all.back();
    }

    static void answer(Call& call, Value reply)
    {
        call.slot->reply = std::move(reply);
        resumeLater(call.slot);
    }
    static void fail(Call& call)
    {
        call.slot->fail = true;
        resumeLater(call.slot);
    }

private:
    struct Awaiter {
        std::shared_ptr<Slot> slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            slot->waiter = h;
            if (slot->reply || slot->fail)
                resumeLater(slot);
        }
        void await_resume() const noexcept {}
    };

    static void resumeLater(const std::shared_ptr<Slot>& slot)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [slot] {
                if (auto h = std::exchange(slot->waiter, {}))
                    h.resume();
            },
            Qt::QueuedConnection);
    }

    // Recorded outside the coroutine: GCC 12 mishandles aggregate temporaries inside coroutine bodies.
    QCoro::Task<Value> call(QString name, Value args)
    {
        auto slot = std::make_shared<Slot>();
        Call record;
        record.name = name;
        record.args = std::move(args);
        record.slot = slot;
        calls.push_back(std::move(record));
        if (!hold.count(name)) {
            if (auto it = replies.find(name); it != replies.end())
                slot->reply = it->second;
        }
        return wait(std::move(slot));
    }

    static QCoro::Task<Value> wait(std::shared_ptr<Slot> slot)
    {
        Awaiter awaiter{slot};
        co_await awaiter;
        if (slot->fail)
            throw std::runtime_error("request failed");
        co_return *slot->reply;
    }
};

// Lets queued replies and deferred deletes run.
inline void drain()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A themed window with a toast layer and a fake clock, holding one pop-out view.
struct PopoutHarness {
    explicit PopoutHarness(bool dark = false, QTimeZone zone = QTimeZone::utc(),
                           QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC))
        : clock(now, zone), win(dark)
    {
        win.window->resize(440, 760);
        win.layout->setContentsMargins(0, 0, 0, 0);
        OverlayLayer::install(win.window.get(), clock, timings);
    }

    template <typename W> W* put(W* view)
    {
        win.put(view);
        win.show();
        return view;
    }

    QStringList texts() const { return shownTexts(win.window.get()); }

    QStringList toasts() const
    {
        QStringList out;
        for (QWidget* w : win.window->findChildren<QWidget*>("oruToast", Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                out << w->accessibleName();
        return out;
    }

    template <typename W = QWidget> W* byName(const QString& name) const
    {
        return findByName<W>(win.window.get(), name);
    }

    void click(QWidget* w) const
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, 4));
    }

    FakeClock clock;
    Timings timings = instantKitTimings();
    KitWindow win;
};

} // namespace oru::test
