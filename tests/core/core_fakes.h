#pragma once

#include "app/core/child_process.h"

#include <QMetaObject>
#include <csignal>
#include <memory>
#include <vector>

namespace oru::test {

// A child that exits when the test says so (or when it is sent a signal it does not ignore).
class FakeChild final : public ChildProcess {
public:
    explicit FakeChild(qint64 pid) : m_pid(pid) {}
    qint64 pid() const override { return m_pid; }
    std::optional<int> exitCode() const override { return m_code; }
    void sendSignal(int signal) override
    {
        sent.push_back(signal);
        if (m_code || (signal == SIGTERM && ignoreTerm))
            return;
        exit(-signal);
    }
    // The exit is seen at once; its signal arrives on a later turn, as with a real child.
    void exit(int code)
    {
        if (m_code)
            return;
        m_code = code;
        QMetaObject::invokeMethod(
            this, [this, code] { emit exited(code); }, Qt::QueuedConnection);
    }

    std::vector<int> sent;
    bool ignoreTerm = false;

private:
    qint64 m_pid;
    std::optional<int> m_code;
};

class FakeChildLauncher final : public ChildLauncher {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
    };
    ChildStart start(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment) override
    {
        starts.push_back({program, arguments, environment});
        if (!failWith.isEmpty())
            return {nullptr, failWith};
        auto child = std::make_shared<FakeChild>(4000 + qint64(starts.size()));
        children.push_back(child);
        return {child, {}};
    }
    FakeChild* last() const { return children.empty() ? nullptr : children.back().get(); }

    std::vector<Start> starts;
    std::vector<std::shared_ptr<FakeChild>> children;
    QString failWith;
};

} // namespace oru::test
