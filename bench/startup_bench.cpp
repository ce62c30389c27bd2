// Start-up of the host program against the stand-in with the household profile: process start to the main
// window's first frame, whether that frame held the main engine's view, and resident memory then and 5 s
// after the start, as medians over the runs. The host reports them and leaves when ORU_BENCH_FIRST_FRAME is
// set, stopping the server it started. Each run gets its own home, and its own process group so that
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
    std::vector<double> residentAtMb;
    int withView = 0;
    int withoutView = 0;
    int leftovers = 0;
    int homesLeft = 0;
};

// The value after `key` in the host's report line, or -1.
double wordAfter(const QList<QByteArray>& words, const char* key)
{
    const qsizetype at = words.indexOf(QByteArray(key));
    return at >= 0 && at + 1 < words.size() ? words.at(at + 1).toDouble() : -1;
}

// One run of the host: its report lines, or none when it reported no first frame.
QList<QByteArray> runHost(Figures& figures, int residentAtMs, double* seconds)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("ORU_BENCH_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORU_STANDIN_PROFILE"), QStringLiteral("household"));
    if (residentAtMs > 0)
        env.insert(QStringLiteral("ORU_BENCH_RESIDENT_AT_MS"), QString::number(residentAtMs));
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
    *seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!host.waitForFinished(30000 + residentAtMs)) {
        host.kill();
        host.waitForFinished(5000);
    }
    const QByteArray out = host.readAllStandardOutput();
    if (group > 0 && stopLeftovers(group))
        ++figures.leftovers;
    if (!home.remove())
        ++figures.homesLeft;
    if (!reported)
        return {};
    // The server the host starts writes to the same output: only the host's report lines count.
    QList<QByteArray> lines;
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("first-frame ") || line.startsWith("resident "))
            lines << line.trimmed();
    return lines;
}

void BM_StartToFirstFrame(benchmark::State& state)
{
    Figures figures;
    for (auto _ : state) {
        double seconds = 0;
        const QList<QByteArray> lines = runHost(figures, 0, &seconds);
        if (lines.isEmpty()) {
            state.SkipWithError("the host reported no first frame");
            break;
        }
        // "first-frame start-ms N main-ms M view V rss-kb K": the host's own view from its process start.
        const QList<QByteArray> words = lines.first().split(' ');
        figures.firstFrameMs.push_back(seconds * 1000.0);
        figures.hostStartMs.push_back(wordAfter(words, "start-ms"));
        figures.rssMb.push_back(wordAfter(words, "rss-kb") / 1024.0);
        const double view = wordAfter(words, "view");
        if (view > 0)
            ++figures.withView;
        else if (view == 0)
            ++figures.withoutView;
        state.SetIterationTime(seconds);
    }
    const double firstFrame = median(figures.firstFrameMs);
    const double rss = median(figures.rssMb);
    state.counters["first_frame_ms_median"] = firstFrame;
    state.counters["host_start_ms_median"] = median(figures.hostStartMs);
    state.counters["rss_MB_median"] = rss;
    state.counters["frames_with_view"] = figures.withView;
    state.counters["left_running"] = figures.leftovers;
    std::printf("start to first frame: median %.1f ms (host's own count %.1f ms), resident memory: median "
                "%.1f MB, over %zu runs; first frame held the view in %d, was empty in %d\n",
                firstFrame, median(figures.hostStartMs), rss, figures.firstFrameMs.size(), figures.withView,
                figures.withoutView);
    if (figures.withoutView)
        state.SkipWithError("a first frame was drawn without the view");
    if (figures.leftovers)
        std::printf("%d run(s) left processes running after the host had gone; stopped them\n",
                    figures.leftovers);
    if (figures.homesLeft)
        std::printf("%d temporary home(s) could not be removed\n", figures.homesLeft);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

// Resident memory 5 s after the process start, the main window up on the household's sign-in view.
void BM_ResidentAtFiveSeconds(benchmark::State& state)
{
    constexpr int kAtMs = 5000;
    Figures figures;
    for (auto _ : state) {
        double seconds = 0;
        const QList<QByteArray> lines = runHost(figures, kAtMs, &seconds);
        if (lines.size() < 2) {
            state.SkipWithError("the host reported no memory at 5 s");
            break;
        }
        // "resident start-ms N rss-kb K"
        figures.residentAtMb.push_back(wordAfter(lines.at(1).split(' '), "rss-kb") / 1024.0);
        state.SetIterationTime(seconds);
    }
    const double rss = median(figures.residentAtMb);
    state.counters["rss_at_5s_MB_median"] = rss;
    state.counters["left_running"] = figures.leftovers;
    std::printf("resident memory 5 s after the start: median %.1f MB over %zu runs\n", rss,
                figures.residentAtMb.size());
}
BENCHMARK(BM_ResidentAtFiveSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return oru::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
