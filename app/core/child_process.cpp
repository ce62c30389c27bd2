#include "child_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace oru {

void ChildProcess::terminate()
{
    sendSignal(SIGTERM);
}

void ChildProcess::kill()
{
    sendSignal(SIGKILL);
}

namespace {

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// Reaps the child without blocking; the exit code when it has ended.
std::optional<int> reap(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG) != 0)
        return errno == ECHILD ? std::optional<int>(-1) : std::nullopt;
    if (info.si_pid == 0)
        return std::nullopt;
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return -info.si_status; // killed or dumped: the negated signal number
}

// Watches one child: through its process file descriptor where the kernel has them, else by polling.
// Lives as long as the child is unreaped, also after the ChildProcess that made it is gone, so an
// abandoned server never lingers as a zombie.
class ExitWatch : public QObject {
    Q_OBJECT
public:
    ExitWatch(pid_t pid, QObject* parent) : QObject(parent), m_pid(pid)
    {
        m_pidFd = openPidFd(pid);
        if (m_pidFd >= 0) {
            m_notifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &ExitWatch::check);
        } else {
            // Platform fallback only; not a timing the app reasons about.
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, &ExitWatch::check);
            poll->start(100);
        }
    }
    ~ExitWatch() override
    {
        if (m_pidFd >= 0)
            ::close(m_pidFd);
    }

    bool sendSignal(int signal)
    {
        if (m_code)
            return false;
#ifdef SYS_pidfd_send_signal
        if (m_pidFd >= 0)
            return ::syscall(SYS_pidfd_send_signal, m_pidFd, signal, nullptr, 0) == 0;
#endif
        return ::kill(m_pid, signal) == 0;
    }

    std::optional<int> code() const
    {
        return m_code;
    }

    // The owner went away: keep watching only to reap the child, then go.
    void orphan()
    {
        if (m_code)
            deleteLater();
        else
            m_orphaned = true;
    }

signals:
    void exited(int code);

private:
    void check()
    {
        if (m_code)
            return;
        const auto code = reap(m_pid);
        if (!code)
            return;
        m_code = code;
        if (m_notifier)
            m_notifier->setEnabled(false);
        for (auto* t : findChildren<QTimer*>())
            t->stop();
        emit exited(*code);
        if (m_orphaned)
            deleteLater();
    }

    pid_t m_pid;
    int m_pidFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::optional<int> m_code;
    bool m_orphaned = false;
};

class SpawnedChild final : public ChildProcess {
public:
    explicit SpawnedChild(pid_t pid) : m_pid(pid)
    {
        // Parented to the application so the watch can outlive this object.
        m_watch = new ExitWatch(pid, QCoreApplication::instance());
        connect(
            m_watch, &ExitWatch::exited, this, [this](int code) { emit exited(code); }, Qt::QueuedConnection);
    }
    ~SpawnedChild() override
    {
        if (m_watch)
            m_watch->orphan();
    }

    qint64 pid() const override { return m_pid; }
    std::optional<int> exitCode() const override { return m_watch ? m_watch->code() : std::nullopt; }
    void sendSignal(int signal) override
    {
        if (m_watch)
            m_watch->sendSignal(signal);
    }

private:
    pid_t m_pid;
    QPointer<ExitWatch> m_watch;
};

} // namespace

namespace {

// Texts as posix_spawn takes them (the arguments, the environment); the strings live as long as the holder.
struct CStrings {
    std::vector<QByteArray> store;
    std::vector<char*> pointers;
    explicit CStrings(std::vector<QByteArray> texts) : store(std::move(texts))
    {
        for (auto& a : store)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
};

CStrings argvOf(const QByteArray& path, const QStringList& arguments)
{
    std::vector<QByteArray> texts{path};
    for (const auto& a : arguments)
        texts.push_back(a.toLocal8Bit());
    return CStrings(std::move(texts));
}

CStrings envpOf(const QProcessEnvironment& environment)
{
    std::vector<QByteArray> texts;
    for (const auto& entry : environment.toStringList())
        texts.push_back(entry.toLocal8Bit());
    return CStrings(std::move(texts));
}

} // namespace

PipedChildStart startPipedChild(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {nullptr, -1, QString::fromLocal8Bit(std::strerror(errno))};
    const QByteArray path = QFile::encodeName(program);
    const CStrings argv = argvOf(path, arguments);
    const CStrings envp = envpOf(environment);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies only: the child keeps its end as 0 and 1. Whatever else the app
    // holds without close-on-exec (a library's descriptors, a launcher's leftovers) is closed before the
    // program runs.
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv.pointers.data(), envp.pointers.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (rc != 0) {
        ::close(ends[0]);
        return {nullptr, -1, QString::fromLocal8Bit(std::strerror(rc))};
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return {std::make_shared<SpawnedChild>(pid), ends[0], {}};
}

ChildStart SpawnChildLauncher::start(const QString& program, const QStringList& arguments,
                                     const QProcessEnvironment& environment)
{
    const QByteArray path = QFile::encodeName(program);
    const CStrings argv = argvOf(path, arguments);
    const CStrings envp = envpOf(environment);
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, path.constData(), nullptr, nullptr, argv.pointers.data(), envp.pointers.data());
    if (rc != 0)
        return {nullptr, QString::fromLocal8Bit(std::strerror(rc))};
    return {std::make_shared<SpawnedChild>(pid), {}};
}

} // namespace oru

#include "child_process.moc"
