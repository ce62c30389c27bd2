// The picture worker: every picture from outside is decoded in a program of ours that a picture past its
// budget can't outlast, that reaches nothing once it is shut in, that takes nothing of the app's with it and
// ends with the app, and whose answers are checked before they are trusted. The planted worker
// (planted_picture_worker.cpp) carries the faults.

#include "app/core/child_process.h"
#include "app/core/picture.h"
#include "app/core/picture_worker/sandbox.h"
#include "app/core/picture_worker_start.h"
#include "app/core/picture_workers.h"
#include "services_fakes.h"
#include "support/hostile_pictures.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace oru::test {
namespace {

using namespace std::chrono_literals;

// Longer than any limit of the worker's own (5 s for a picture on the clock, 10 s for a start), on a loaded
// machine.
constexpr auto kWait = 90s;

QByteArray plant(const QByteArray& what)
{
    return QByteArray("GIF89aplant:") + what;
}

QByteArray ordinaryPng()
{
    return encodedPicture(filledPicture(QSize(300, 200)), "PNG");
}

class PictureWorker : public ::testing::Test {
protected:
    void SetUp() override { m_saved = workers().settings(); }
    void TearDown() override { workers().setSettings(m_saved); }

    static PictureWorkers& workers() { return PictureWorkers::instance(); }

    // The planted worker, with a wall-clock limit for each picture of `wall`.
    void usePlanted(std::chrono::milliseconds wall)
    {
        PictureWorkerSettings settings = m_saved;
        settings.program = QStringLiteral(ORU_PLANTED_PICTURE_WORKER);
        settings.wallLimit = wall;
        workers().setSettings(settings);
    }
    void useProgram(const QString& program)
    {
        PictureWorkerSettings settings = m_saved;
        settings.program = program;
        workers().setSettings(settings);
    }

    // The picture, nothing for "no picture"; fails the test when no answer comes.
    std::optional<QImage> decoded(const QByteArray& bytes, int coverSide = 0)
    {
        std::optional<std::optional<QImage>> answer = await(m_decoder.decode(bytes, coverSide), kWait);
        EXPECT_TRUE(answer.has_value()) << "no answer";
        return answer ? std::move(*answer) : std::nullopt;
    }

    PictureDecoder m_decoder;
    PictureWorkerSettings m_saved;
};

// A plant's one pixel: the errno of the call it made, or all ones when the call went through.
int callResult(const std::optional<QImage>& reported)
{
    if (!reported || reported->size() != QSize(1, 1))
        return -1;
    return int(reported->pixel(0, 0) & 0xffffff);
}

TEST_F(PictureWorker, ADecoderPastItsBudgetIsEndedAndTheNextPictureDecodes)
{
    // The clock's limit twice the product's, so only a budget ends them in time.
    usePlanted(m_saved.wallLimit * 2);
    for (const char* what : {"spin", "allocate"}) {
        SCOPED_TRACE(what);
        QSignalSpy ended(&workers(), &PictureWorkers::workerEnded);
        EXPECT_FALSE(decoded(plant(what)).has_value());
        ASSERT_GE(ended.count(), 1);
        EXPECT_NE(ended.first().first().toString(), QStringLiteral("over its time"));
        const std::optional<QImage> next = decoded(ordinaryPng(), 84);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->size(), QSize(126, 84));
    }
}

TEST_F(PictureWorker, AStalledDecoderIsEndedAtTheClocksLimit)
{
    usePlanted(m_saved.wallLimit);
    QSignalSpy ended(&workers(), &PictureWorkers::workerEnded);
    EXPECT_FALSE(decoded(plant("stall")).has_value());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().toString(), QStringLiteral("over its time"));
    EXPECT_TRUE(decoded(ordinaryPng()).has_value());
}

// What a decoder's memory fault could try once the worker is ready: each is answered by the filter (ENOSYS:
// off its list), whatever Landlock would have said after it, and the test's files stay as they were.
TEST_F(PictureWorker, OnceReadyTheWorkerReachesNothing)
{
    usePlanted(m_saved.wallLimit);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mine"));
    {
        QFile mine(file);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("kept");
    }
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    const char* const reaches[] = {
        "io_uring", // its operations would run without passing the filter
        "read",       "write",  "socket", "read-app",          "write-app", "trace-app",
        "signal-app", "unlink", "rename", "truncate",          "chmod",     "mkdir",
        "symlink",    "exec",   "fork",   "executable-memory", "dumpable",
    };
    for (const char* what : reaches) {
        SCOPED_TRACE(what);
        EXPECT_EQ(callResult(decoded(plant(QByteArray("reach:") + what + ':' + QFile::encodeName(file)))),
                  ENOSYS);
    }
    QFile mine(file);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("kept"));
    EXPECT_EQ(mine.permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("mine")});
}

// Names a desktop session puts in the app's environment; a launcher's descriptors left open to children.
class SessionAround {
public:
    SessionAround()
    {
        for (const char* name : kSession) {
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name), qgetenv(name));
            qputenv(name, "of-the-session");
        }
        if (::pipe(m_pipe) != 0) // without close-on-exec, as a launcher may leave them
            m_pipe[0] = m_pipe[1] = -1;
        m_file = ::open("/dev/null", O_RDONLY);
    }
    ~SessionAround()
    {
        for (const auto& [name, was, value] : m_saved) {
            if (was)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
        for (const int fd : {m_pipe[0], m_pipe[1], m_file})
            ::close(fd);
    }
    static constexpr const char* kSession[] = {
        "DISPLAY",         "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME",
        "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_SESSION_TYPE",         "SSH_AUTH_SOCK"};

private:
    std::vector<std::tuple<const char*, bool, QByteArray>> m_saved;
    int m_pipe[2] = {-1, -1};
    int m_file = -1;
};

// The text a plant sent a byte to each pixel, up to its end.
QByteArray textOf(const QImage& image)
{
    QByteArray text;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const char byte = char(image.pixel(x, y) & 0xff);
            if (byte == '\0')
                return text;
            text += byte;
        }
    }
    return text;
}

TEST_F(PictureWorker, AWorkerStartsWithNoDescriptorButItsOwnThreeAndNothingOfTheSession)
{
    usePlanted(m_saved.wallLimit); // a worker started from here on
    std::optional<QImage> answer;
    {
        const SessionAround session;
        answer = decoded(plant("inherited"));
    }
    ASSERT_TRUE(answer.has_value());
    QStringList descriptors;
    std::set<QString> names;
    for (const QByteArray& line : textOf(*answer).split('\n')) {
        if (line.startsWith("fd "))
            descriptors.append(QString::fromLatin1(line.mid(3)));
        else if (!line.isEmpty())
            names.insert(QString::fromLocal8Bit(line.left(line.indexOf('='))));
    }
    descriptors.sort();
    EXPECT_EQ(descriptors.join(' ').toStdString(), "0 1 2");
    for (const char* name : SessionAround::kSession)
        EXPECT_EQ(names.count(QString::fromLatin1(name)), 0u) << name;
    // Nothing else either: what the readers need to load, and the sanitizers' settings of this build.
    const QStringList passed = pictureWorkerEnvironment(QProcessEnvironment::systemEnvironment()).keys();
    for (const QString& name : names)
        EXPECT_TRUE(passed.contains(name)) << name.toStdString();
}

// The process's state letter in /proc (R, S, T for stopped, Z once dead and not yet reaped); none once gone.
std::optional<char> stateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return std::nullopt;
    return line[close + 2];
}

bool goneOrDead(qint64 pid)
{
    const std::optional<char> state = stateOf(pid);
    return !state || *state == 'Z' || *state == 'X';
}

TEST_F(PictureWorker, NoWorkerOutlivesItsAppEvenStopped)
{
    QProcess app;
    app.start(QStringLiteral(ORU_PICTURE_WORKER_PARENT),
              {PictureWorkers::bundledPathFor(QCoreApplication::applicationDirPath())});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.canReadLine(); }, int(std::chrono::milliseconds(kWait).count())));
    const qint64 worker = app.readLine().trimmed().toLongLong();
    ASSERT_GT(worker, 0) << "the worker decoded no picture";
    ASSERT_EQ(::kill(pid_t(worker), SIGSTOP), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateOf(worker) == 'T'; },
                                int(std::chrono::milliseconds(kWait).count())));
    app.kill();
    QElapsedTimer ended;
    ended.start();
    const bool gone =
        QTest::qWaitFor([&] { return goneOrDead(worker); }, int(std::chrono::milliseconds(kWait).count()));
    RecordProperty("worker_gone_ms", int(ended.elapsed()));
    if (!gone)
        ::kill(pid_t(worker), SIGKILL);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; },
                                int(std::chrono::milliseconds(kWait).count())));
}

// A worker whose parent is not the app it names (that app ended before the worker could tie itself to it), or
// that names none, ends before it is ready.
TEST_F(PictureWorker, AWorkerWhoseAppHasGoneEndsBeforeItIsReady)
{
    const QString program = PictureWorkers::bundledPathFor(QCoreApplication::applicationDirPath());
    const QStringList cases[] = {
        {QStringLiteral("--parent=1")},
        {},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const PipedChildStart started = startPipedChild(program, arguments, QProcessEnvironment());
        ASSERT_TRUE(started.child);
        char ready = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return started.child->hasExited() ||
                       ::recv(started.channel, &ready, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
            },
            int(std::chrono::milliseconds(kWait).count())));
        EXPECT_EQ(started.child->exitCode(), 7);
        ::close(started.channel);
    }
}

// The shipped worker once ready, a picture large enough for the readers' threads decoded: every thread it
// runs is under the filter and can gain no privilege.
TEST_F(PictureWorker, EveryThreadOfAReadyWorkerIsFiltered)
{
    PictureWorkerSettings settings = m_saved;
    settings.program.clear();
    settings.idleEnd = std::chrono::hours(1); // read before it is ended for want of work
    workers().setSettings(settings);
    const std::optional<QImage> large = decoded(encodedPicture(filledPicture(QSize(1024, 1024)), "PNG"));
    ASSERT_TRUE(large.has_value());
    const qint64 pid = workers().workerPid();
    ASSERT_GT(pid, 0);
    const QStringList threads =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (QThread::idealThreadCount() > 1)
        EXPECT_GT(threads.size(), 1) << "the readers' threads did not start";
    for (const QString& thread : threads) {
        QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(thread));
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        SCOPED_TRACE(thread.toStdString());
        EXPECT_TRUE(text.contains("\nSeccomp:\t2\n"));
        EXPECT_TRUE(text.contains("\nNoNewPrivs:\t1\n"));
    }
    workers().end();
}

// Landlock alone, on a child of the test's own shut in as the worker is: files, TCP and, from the kernel's
// sixth version of it, abstract sockets and signals out of it are refused.
TEST(PictureWorkerLandlock, RefusesFilesNetworkAndWhatIsOutside)
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
    if (version < 0)
        GTEST_SKIP() << "this kernel has no Landlock";
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("mine")));
    const QByteArray made = QFile::encodeName(dir.filePath(QStringLiteral("made")));
    {
        QFile mine(QFile::decodeName(file));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    }
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in tcpAddress{};
    tcpAddress.sin_family = AF_INET;
    tcpAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tcpLength = sizeof tcpAddress;
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&tcpAddress), sizeof tcpAddress), 0);
    ASSERT_EQ(::listen(tcp, 4), 0);
    ASSERT_EQ(::getsockname(tcp, reinterpret_cast<sockaddr*>(&tcpAddress), &tcpLength), 0);
    const int abstractListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un unixAddress{};
    unixAddress.sun_family = AF_UNIX;
    const QByteArray unixName = "oru-landlock-test-" + QByteArray::number(::getpid());
    std::memcpy(unixAddress.sun_path + 1, unixName.constData(), size_t(unixName.size()));
    const auto unixLength = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(unixName.size()));
    ASSERT_EQ(::bind(abstractListener, reinterpret_cast<sockaddr*>(&unixAddress), unixLength), 0);
    ASSERT_EQ(::listen(abstractListener, 4), 0);
    int results[2];
    ASSERT_EQ(::pipe2(results, O_CLOEXEC), 0);

    enum Reach { ReadFile, MakeFile, ConnectTcp, ConnectAbstract, SignalApp, Reaches };
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls to the kernel from here: the test's other threads did not come along.
        int got[Reaches];
        const auto errorOf = [](long result) { return result < 0 ? errno : 0; };
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            landlockPictureWorker() != LandlockOutcome::Applied)
            ::_exit(1);
        const int readable = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        got[ReadFile] = errorOf(readable);
        got[MakeFile] = errorOf(::open(made.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        got[ConnectTcp] =
            errorOf(::connect(out, reinterpret_cast<sockaddr*>(&tcpAddress), sizeof tcpAddress));
        const int local = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        got[ConnectAbstract] =
            errorOf(::connect(local, reinterpret_cast<sockaddr*>(&unixAddress), unixLength));
        got[SignalApp] = errorOf(::kill(::getppid(), 0));
        ::_exit(::write(results[1], got, sizeof got) == ssize_t(sizeof got) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    ::close(results[1]);
    int status = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                int(std::chrono::milliseconds(kWait).count())));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "Landlock was not applied";
    int got[Reaches] = {};
    ASSERT_EQ(::read(results[0], got, sizeof got), ssize_t(sizeof got));
    for (const int fd : {results[0], tcp, abstractListener})
        ::close(fd);
    const struct {
        Reach reach;
        const char* what;
        int refused;
        long since; // the kernel's version of Landlock that refuses it
    } rows[] = {
        {ReadFile, "read a file", EACCES, 1},
        {MakeFile, "make a file", EACCES, 1},
        {ConnectTcp, "connect over TCP", EACCES, 4},
        {ConnectAbstract, "connect to an abstract socket", EPERM, 6},
        {SignalApp, "signal the app", EPERM, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (version >= row.since)
            EXPECT_EQ(got[row.reach], row.refused);
    }
    EXPECT_FALSE(QFile::exists(QFile::decodeName(made)));
}

TEST_F(PictureWorker, AWorkerThatCantStartLogsOnceAndTheNextPictureTriesAgain)
{
    QTemporaryDir dir;
    const QString notAProgram = dir.filePath(QStringLiteral("oru-picture-worker"));
    {
        QFile file(notAProgram);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a program");
    }
    for (const QString& program : {dir.filePath(QStringLiteral("missing")), notAProgram}) {
        SCOPED_TRACE(program.toStdString());
        useProgram(program);
        LogCapture log;
        int heard = 0;
        const auto ask = [&]() -> QCoro::Task<> {
            try {
                const std::optional<QImage> image = co_await m_decoder.decode(ordinaryPng(), 84);
                heard += image ? 100 : 1000; // a picture, or none as if the picture were at fault
            } catch (const PictureWorkerUnavailable&) {
                heard += 1; // nothing said of the picture: it is asked for again when wanted
            }
        };
        std::vector<QCoro::Task<>> asks;
        for (int i = 0; i < 3; ++i)
            asks.push_back(ask());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return heard == 3; }, int(std::chrono::milliseconds(kWait).count())))
            << heard;
        EXPECT_EQ(m_decoder.pending(), 0);
        EXPECT_EQ(log.lines.filter(QStringLiteral("picture worker")).size(), 1);
        EXPECT_EQ(workers().workerPid(), 0);

        useProgram(QString()); // the shipped one, beside this program
        EXPECT_TRUE(decoded(ordinaryPng()).has_value());
    }
}

TEST_F(PictureWorker, AWorkerThatAnswersWhatItWasNotAskedIsEnded)
{
    usePlanted(m_saved.wallLimit);
    const struct {
        const char* what;
        const char* why;
    } cases[] = {
        {"garbage", "answered out of bounds"},
        {"oversize", "answered out of bounds"},
        {"die-mid-answer", "ended mid-answer"},
        {"trailing", "said what it was not asked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy ended(&workers(), &PictureWorkers::workerEnded);
        const std::optional<QImage> answer = decoded(plant(c.what));
        // One pixel too many comes after a whole answer: that answer stands, the worker goes.
        if (QByteArray(c.what) != "trailing")
            EXPECT_FALSE(answer.has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; },
                                    int(std::chrono::milliseconds(kWait).count())));
        EXPECT_EQ(ended.first().first().toString(), QString::fromLatin1(c.why));
        EXPECT_TRUE(decoded(ordinaryPng()).has_value());
    }
}

TEST_F(PictureWorker, PicturesAreAnsweredInTheOrderAskedByEveryDecoder)
{
    PictureDecoder other;
    constexpr int kPictures = 40;
    std::vector<int> answered;
    const auto ask = [&](PictureDecoder& decoder, int i) -> QCoro::Task<> {
        const std::optional<QImage> image = co_await decoder.decode(
            encodedPicture(filledPicture(QSize(10 + i, 5)), i % 2 ? "PNG" : "BMP"), 0);
        answered.push_back(image && image->size() == QSize(10 + i, 5) ? i : -1);
    };
    std::vector<QCoro::Task<>> asks;
    for (int i = 0; i < kPictures; ++i)
        asks.push_back(ask(i % 3 ? m_decoder : other, i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(answered.size()) == kPictures; },
                                int(std::chrono::milliseconds(kWait).count())));
    for (int i = 0; i < kPictures; ++i)
        EXPECT_EQ(answered[size_t(i)], i);
}

TEST_F(PictureWorker, AnIdleWorkerIsEnded)
{
    PictureWorkerSettings settings = m_saved;
    settings.idleEnd = 100ms;
    workers().setSettings(settings);
    QSignalSpy ended(&workers(), &PictureWorkers::workerEnded);
    ASSERT_TRUE(decoded(ordinaryPng()).has_value());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ended.count() > 0; }, int(std::chrono::milliseconds(kWait).count())));
    EXPECT_EQ(ended.first().first().toString(), QStringLiteral("idle"));
    EXPECT_EQ(workers().workerPid(), 0);
}

// The application's end kills the worker whatever it is doing and waits for nothing: the picture in hand and
// those queued answer none.
TEST_F(PictureWorker, TheApplicationsEndKillsTheWorkerAndAnswersEveryAsker)
{
    usePlanted(m_saved.wallLimit);
    QSignalSpy started(&workers(), &PictureWorkers::workerStarted);
    int heard = 0;
    const auto ask = [&](QByteArray bytes) -> QCoro::Task<> {
        const std::optional<QImage> image = co_await m_decoder.decode(std::move(bytes), 0);
        heard += image ? 100 : 1;
    };
    std::vector<QCoro::Task<>> asks;
    asks.push_back(ask(plant("stall")));
    asks.push_back(ask(ordinaryPng()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return started.count() == 1; }, int(std::chrono::milliseconds(kWait).count())));
    const auto pid = pid_t(started.first().first().toLongLong());
    delete &workers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard == 2; }, int(std::chrono::milliseconds(kWait).count())))
        << heard;
    // Killed, and reaped by the child watch: the process is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; },
                                int(std::chrono::milliseconds(kWait).count())));
}

} // namespace
} // namespace oru::test
