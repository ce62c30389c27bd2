// Start-up of the host program against the stand-in with the household profile, run as a person's start
// is: a home of its own, a session bus of its own that starts its services on demand (what the program asks
// of the bus before its first frame counts), and no unmeasured run before the measured ones. Process start to
// the main window's first frame, whether that frame held the main engine's view, and resident memory then and
// 5 s after the start, as medians over the runs. The host reports them and leaves when ORU_BENCH_FIRST_FRAME
// is set, stopping the server it started. Each run gets its own process group so that anything still alive
// after the host has gone (a server it failed to stop) is found, reported and stopped.
#include "bench/bench_main.h"
#include "bench/fresh_home.h"
#ifdef ORU_BENCH_X_DAMAGE
#include "bench/x_frames.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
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
    // The session's bus is still being reaped for a moment after the program has gone.
    if (waitGroupGone(group, 2000))
        return false;
    ::kill(-group, SIGTERM);
    if (!waitGroupGone(group, 5000)) {
        ::kill(-group, SIGKILL);
        waitGroupGone(group, 5000);
    }
    return true;
}

// Starts a program as a person's desktop session would have it: on a session bus of its own with the standard
// session configuration, so a service it asks for (the accessibility bus, a notification service) is started
// on demand and counts, as under dbus-run-session, which an outside measure uses too; the bus goes with it.
void startInSession(QProcess& process, const QString& program, const QStringList& arguments = {})
{
    process.start(QStringLiteral("dbus-run-session"), QStringList{QStringLiteral("--"), program} + arguments);
}

// Skips a benchmark that cannot run here, saying why.
void skipFor(benchmark::State& state, const QString& why)
{
    state.SkipWithError(qPrintable(why));
    for (auto _ : state) {
    }
}

// True when the runs cannot have a session bus of their own; the benchmark is skipped, saying so.
bool skippedWithoutSession(benchmark::State& state)
{
    if (!QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        return false;
    skipFor(state, QStringLiteral("dbus-run-session is not installed (scripts/setup.sh)"));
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
    QProcessEnvironment env = oru::bench::freshHome(home.path());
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
    startInSession(host, QStringLiteral(ORU_SERVER_PATH));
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
    if (skippedWithoutSession(state))
        return;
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
    if (skippedWithoutSession(state))
        return;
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

// Start to first frame beside a peer program, timed the same way for both: X damage on a private display,
// from just before the program is started to its first drawing into a window, each run on a bus of its own.
// The runs alternate, and which of the two goes first in a pair alternates too, so a change in the machine's
// load and a cache one run warms for the next weigh on both alike; nothing runs unmeasured before them. The
// medians of kSideRuns each and their ratio. Ours must draw its view whole at once.
#ifdef ORU_BENCH_X_DAMAGE
using oru::bench::FirstFrame;
using oru::bench::PrivateDisplay;

constexpr int kSideRuns = 11;
constexpr double kGoalRatio = 0.35;
constexpr const char* kPeer = "keepassxc";

struct SideRun {
    double ms = -1;
    bool whole = false;     // the first drawing covered the whole window
    bool withView = false;  // the host says the view was in that frame (ours only)
    bool oneColour = false; // the first frame was one colour (a bare window, no view)
    double residentMb = -1; // ours, when asked for its memory at a time from its start
    QImage picture;
};

SideRun runOnDisplay(PrivateDisplay& display, const QString& program, bool ours, Figures& figures,
                     int residentAtMs = 0, const QStringList& arguments = {})
{
    QTemporaryDir home;
    QProcessEnvironment env = oru::bench::freshHome(home.path());
    display.addTo(env); // its bus, which starts nothing on demand, gives way to the run's own
    if (ours) {
        env.insert(QStringLiteral("ORU_BENCH_FIRST_FRAME"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORU_STANDIN_PROFILE"), QStringLiteral("household"));
        if (residentAtMs > 0)
            env.insert(QStringLiteral("ORU_BENCH_RESIDENT_AT_MS"), QString::number(residentAtMs));
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!ours)
        process.setStandardOutputFile(QProcess::nullDevice()); // only ours reports
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    display.reset();
    QElapsedTimer timer;
    timer.start();
    startInSession(process, program, arguments);
    const pid_t group = pid_t(process.processId());
    const std::optional<FirstFrame> frame = display.waitFirstFrame(timer, 30000);
    // Ours leaves by itself once it has reported its first frame; the peer is asked to.
    if (!ours && group > 0)
        ::kill(-group, SIGTERM);
    if (!process.waitForFinished(30000 + residentAtMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (group > 0 && stopLeftovers(group))
        ++figures.leftovers;
    display.waitWindowsGone(5000);
    if (!home.remove())
        ++figures.homesLeft;

    SideRun run;
    if (!frame)
        return run;
    run.ms = frame->ms;
    run.whole = frame->drawn.contains(frame->window);
    run.oneColour = frame->oneColour;
    run.picture = frame->picture;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("first-frame "))
            run.withView = wordAfter(line.trimmed().split(' '), "view") > 0;
        else if (line.startsWith("resident "))
            run.residentMb = wordAfter(line.trimmed().split(' '), "rss-kb") / 1024.0;
    }
    return run;
}
#endif

#ifdef ORU_BENCH_X_DAMAGE
// A database of the peer's own for its runs that open one (its unlock view is its first frame then).
QString peerDatabase(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("bench.kdbx"));
    QProcess make;
    make.start(QStringLiteral("keepassxc-cli"),
               {QStringLiteral("db-create"), QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-t"),
                QStringLiteral("100"), path});
    make.write("bench-password\nbench-password\n");
    make.closeWriteChannel();
    if (!make.waitForFinished(30000) || make.exitCode() != 0 || !QFile::exists(path))
        return {};
    return path;
}
#endif

void BM_StartBesidePeer(benchmark::State& state, bool withDatabase)
{
#ifndef ORU_BENCH_X_DAMAGE
    (void)withDatabase;
    skipFor(state,
            QStringLiteral("built without the X damage headers: bash scripts/setup.sh --bench, then rerun "
                           "cmake"));
#else
    if (skippedWithoutSession(state))
        return;
    const QString peer = QStandardPaths::findExecutable(QString::fromLatin1(kPeer));
    if (peer.isEmpty())
        return skipFor(state,
                       QStringLiteral("the peer program is not installed: bash scripts/setup.sh --bench"));
    PrivateDisplay display;
    if (!display.problem().isEmpty())
        return skipFor(state, display.problem());
    const QTemporaryDir databaseDir;
    QStringList peerArguments;
    if (withDatabase) {
        const QString database = peerDatabase(databaseDir);
        if (database.isEmpty())
            return skipFor(state, QStringLiteral("keepassxc-cli could not make the peer's database"));
        peerArguments << database;
    }
    const QString ours = QStringLiteral(ORU_SERVER_PATH);
    Figures figures;
    std::vector<double> oursMs;
    std::vector<double> peerMs;
    int oursWhole = 0;
    int oursWithView = 0;
    int oursOneColour = 0;
    const QString pictures = QDir::temp().filePath(QStringLiteral("oru-startup-frames"));
    QDir().mkpath(pictures);
    for (auto _ : state) {
        for (int round = 0; round < kSideRuns; ++round) {
            SideRun mine;
            SideRun theirs;
            if (round % 2 == 0) {
                mine = runOnDisplay(display, ours, true, figures);
                theirs = runOnDisplay(display, peer, false, figures, 0, peerArguments);
            } else {
                theirs = runOnDisplay(display, peer, false, figures, 0, peerArguments);
                mine = runOnDisplay(display, ours, true, figures);
            }
            if (mine.ms < 0 || theirs.ms < 0) {
                state.SkipWithError(mine.ms < 0 ? "ours drew no frame" : "the peer drew no frame");
                return;
            }
            oursMs.push_back(mine.ms);
            peerMs.push_back(theirs.ms);
            oursWhole += mine.whole ? 1 : 0;
            oursWithView += mine.withView ? 1 : 0;
            oursOneColour += mine.oneColour ? 1 : 0;
            if (round == 0) {
                mine.picture.save(QDir(pictures).filePath(QStringLiteral("ours.png")));
                theirs.picture.save(QDir(pictures).filePath(withDatabase ? QStringLiteral("peer-database.png")
                                                                         : QStringLiteral("peer.png")));
            }
        }
        state.SetIterationTime(median(oursMs) / 1000.0);
    }
    const double mine = median(oursMs);
    const double theirs = median(peerMs);
    const double ratio = theirs > 0 ? mine / theirs : 0;
    state.counters["ours_first_frame_ms_median"] = mine;
    state.counters["peer_first_frame_ms_median"] = theirs;
    state.counters["ratio"] = ratio;
    state.counters["ours_one_colour_frames"] = oursOneColour;
    state.counters["left_running"] = figures.leftovers;
    std::printf("start to first frame on a private X display, interleaved, medians of %d: ours %.1f ms "
                "(%.1f to %.1f), %s%s %.1f ms (%.1f to %.1f), ratio %.2f (goal at most %.2f without a "
                "database)\n"
                "ours: first drawing covered the whole window in %d of %d, the view was in it in %d, it was "
                "one colour in %d; first frames pictured in %s\n",
                kSideRuns, mine, *std::min_element(oursMs.begin(), oursMs.end()),
                *std::max_element(oursMs.begin(), oursMs.end()), kPeer,
                withDatabase ? " opening a database" : "", theirs,
                *std::min_element(peerMs.begin(), peerMs.end()),
                *std::max_element(peerMs.begin(), peerMs.end()), ratio, kGoalRatio, oursWhole, kSideRuns,
                oursWithView, oursOneColour, qPrintable(pictures));
    if (oursWhole < kSideRuns || oursWithView < kSideRuns || oursOneColour > 0)
        state.SkipWithError("a first frame of ours was not its view drawn whole");
    if (figures.leftovers)
        std::printf("%d run(s) left processes running after the program had gone; stopped them\n",
                    figures.leftovers);
#endif
}
BENCHMARK_CAPTURE(BM_StartBesidePeer, WithoutDatabase, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_StartBesidePeer, PeerOpeningADatabase, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Resident memory 5 s after the start with the real windows on the private X display (the xcb platform
// holds more than the offscreen one).
void BM_ResidentAtFiveSecondsOnDisplay(benchmark::State& state)
{
#ifndef ORU_BENCH_X_DAMAGE
    skipFor(state,
            QStringLiteral("built without the X damage headers: bash scripts/setup.sh --bench, then rerun "
                           "cmake"));
#else
    if (skippedWithoutSession(state))
        return;
    PrivateDisplay display;
    if (!display.problem().isEmpty())
        return skipFor(state, display.problem());
    Figures figures;
    for (auto _ : state) {
        const SideRun run = runOnDisplay(display, QStringLiteral(ORU_SERVER_PATH), true, figures, 5000);
        if (run.residentMb < 0) {
            state.SkipWithError("the host reported no memory at 5 s");
            return;
        }
        figures.residentAtMb.push_back(run.residentMb);
        state.SetIterationTime(std::max(run.ms, 0.0) / 1000.0);
    }
    const double rss = median(figures.residentAtMb);
    state.counters["rss_at_5s_MB_median"] = rss;
    state.counters["left_running"] = figures.leftovers;
    std::printf(
        "resident memory 5 s after the start on the private X display: median %.1f MB over %zu runs\n", rss,
        figures.residentAtMb.size());
#endif
}
BENCHMARK(BM_ResidentAtFiveSecondsOnDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return oru::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
