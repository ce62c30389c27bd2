// Start-up of the host program: process start to the main window's first frame, and resident memory with
// the main engine up, as medians over the runs. The host reports both and leaves when ORU_BENCH_FIRST_FRAME
// is set, stopping the server it started. Each run gets its own home, and its own process group so that
// anything still alive after the host has gone (a server it failed to stop) is found, reported and stopped.
#include "bench/bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 10;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

bool groupAlive(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno == EPERM;
}

// True once the group is empty, false on time-out.
bool waitGroupGone(pid_t group, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (groupAlive(group)) {
        if (waited.elapsed() > timeoutMs)
            return false;
        ::usleep(20 * 1000);
    }
    return true;
}

// Stops whatever the run left in its process group; returns whether anything was left.
bool stopLeftovers(pid_t group)
{
    if (!groupAlive(group))
        return false;
    ::kill(-group, SIGTERM);
    if (!waitGroupGone(group, 5000)) {
        ::kill(-group, SIGKILL);
        waitGroupGone(group, 5000);
    }
    return true;
}

struct Figures {
    std::vector<double> firstFrameMs;
    std::vector<double> hostStartMs;
    std::vector<double> rssMb;
    int leftovers = 0;
    int homesLeft = 0;
};

void BM_StartToFirstFrame(benchmark::State& state)
{
    Figures figures;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("ORU_BENCH_FIRST_FRAME"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess host;
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::SeparateChannels);
        // The host and every process it starts share a group of their own.
        host.setChildProcessModifier([] { ::setpgid(0, 0); });
        QElapsedTimer timer;
        timer.start();
        host.start(QStringLiteral(ORU_SERVER_PATH), {});
        // Known once start() has forked; gone from QProcess once the host has finished.
        const pid_t group = pid_t(host.processId());
        const bool reported = host.waitForReadyRead(30000);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const QByteArray line = host.readAllStandardOutput();
        if (!host.waitForFinished(30000)) {
            host.kill();
            host.waitForFinished(5000);
        }
        if (group > 0 && stopLeftovers(group))
            ++figures.leftovers;
        if (!home.remove())
            ++figures.homesLeft;
        if (!reported) {
            state.SkipWithError("the host reported no first frame");
            break;
        }
        // "first-frame start-ms N main-ms M rss-kb K": the host's own view from its process start.
        const QList<QByteArray> words = line.trimmed().split(' ');
        figures.firstFrameMs.push_back(seconds * 1000.0);
        figures.hostStartMs.push_back(words.value(2).toDouble());
        figures.rssMb.push_back(words.value(words.size() - 1).toDouble() / 1024.0);
        state.SetIterationTime(seconds);
    }
    const double firstFrame = median(figures.firstFrameMs);
    const double rss = median(figures.rssMb);
    state.counters["first_frame_ms_median"] = firstFrame;
    state.counters["host_start_ms_median"] = median(figures.hostStartMs);
    state.counters["rss_MB_median"] = rss;
    state.counters["left_running"] = figures.leftovers;
    std::printf("start to first frame: median %.1f ms, resident memory: median %.1f MB, over %zu runs\n",
                firstFrame, rss, figures.firstFrameMs.size());
    if (figures.leftovers)
        std::printf("%d run(s) left processes running after the host had gone; stopped them\n",
                    figures.leftovers);
    if (figures.homesLeft)
        std::printf("%d temporary home(s) could not be removed\n", figures.homesLeft);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

} // namespace

int main(int argc, char** argv)
{
    return oru::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
