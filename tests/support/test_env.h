#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace oru::test {

// A fresh, empty home folder for one test; HOME points at it while the object lives, so child processes
// (the stand-in server) use it too. Product code is given path() directly.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    bool m_hadHome = false;
};

// A TCP port on 127.0.0.1 that was free a moment ago, outside the range the kernel hands out on its own.
int freePort();

// Runs the event loop until `task` completes or `timeout` passes; nothing on time-out. A task that is still
// running after the time-out finishes into a state it owns, never into this frame.
template <typename T>
std::optional<T> await(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    struct State {
        std::optional<T> result;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        s->result = co_await std::move(t);
        s->done = true;
    }(std::move(task), state);
    (void)QTest::qWaitFor([&] { return state->done; }, int(timeout.count()));
    return state->done ? std::move(state->result) : std::nullopt;
}

inline bool await(QCoro::Task<>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, int(timeout.count()));
}

// Saves a picture of the widget as <build>/screenshots/<name>.png for review; returns the file path.
QString saveWidgetPng(QWidget* widget, const QString& name);

} // namespace oru::test
