// GoogleTest main for the journeys on a real X server: a virtual display and a private session bus of their
// own, both up before the one QApplication connects to them with the xcb platform. Windows there are made
// active by the X server as on a desktop, which the offscreen platform only pretends. The session's
// accessibility bus (at-spi-bus-launcher, its registry started on demand) carries what the program tells
// assistive technology, as a screen reader hears it (screen_reader.h). Without Xvfb or dbus-daemon the
// journeys run offscreen and skip themselves.
#include "screen_reader.h"
#include "support/private_bus.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A program of the session: it dies with this process, whatever way that ends.
struct SessionProgram {
    pid_t pid = -1;
    std::string firstLine;

    // Starts `argv` with its standard output on a pipe and waits up to ten seconds for its first line
    // (Xvfb's display number, the bus's address); with `lineFirst` false, only starts it. `ending` is what
    // it gets when this process ends: a program with children of its own cleans up on SIGTERM.
    bool start(const std::vector<std::string>& argv, bool lineFirst = true, int ending = SIGKILL)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, ending);
            if (::getppid() != parent)
                ::_exit(127);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(lineFirst ? out[1] : quiet, 1);
            ::dup2(quiet, 2);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid < 0 || !lineFirst) {
            ::close(out[0]);
            return pid > 0;
        }
        char c = 0;
        pollfd wait{out[0], POLLIN, 0};
        while (::poll(&wait, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n')
            firstLine += c;
        ::close(out[0]);
        return c == '\n' && !firstLine.empty();
    }

    ~SessionProgram()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORMTHEME", "");
    QTemporaryDir dir;
    const QByteArray config = dir.filePath(QStringLiteral("bus.conf")).toLocal8Bit();
    SessionProgram bus, display, accessibility;
    bool up = false;
    if (FILE* file = dir.isValid() ? std::fopen(config.constData(), "w") : nullptr) {
        std::fputs(oru::test::kPrivateBusConfig, file);
        std::fclose(file);
        up = bus.start(
                 {"dbus-daemon", "--config-file=" + config.toStdString(), "--nofork", "--print-address=1"}) &&
             display.start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    }
    if (up) {
        qputenv("DISPLAY", QByteArray(":") + display.firstLine.c_str());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.firstLine.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The accessibility bus's socket goes into a runtime folder of this run, so runs side by side
        // never meet. Qt takes it once the launcher is on the session bus, also when that comes later.
        const QByteArray runtime = dir.filePath(QStringLiteral("runtime")).toLocal8Bit();
        if (::mkdir(runtime.constData(), 0700) == 0) {
            const QByteArray own = qgetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_RUNTIME_DIR", runtime);
            accessibility.start({oru::test::kAccessibilityBusLauncher}, false, SIGTERM);
            if (own.isEmpty())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", own);
        }
        // Nobody turns assistive technology on in a fresh session: a screen reader would.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    } else {
        std::fputs("Xvfb or dbus-daemon did not start (scripts/setup.sh): the journeys skip\n", stderr);
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
