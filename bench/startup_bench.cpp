// Start-up of the host program: process start to the main window's first frame, and resident memory with
// the main engine up. The host reports both and leaves when ORU_BENCH_FIRST_FRAME is set.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

void BM_StartToFirstFrame(benchmark::State& state)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("ORU_BENCH_FIRST_FRAME"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    double rssKb = 0;
    double selfReportedMs = 0;
    for (auto _ : state) {
        QProcess host;
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        host.start(QStringLiteral(ORU_SERVER_PATH), {});
        if (!host.waitForReadyRead(30000)) {
            state.SkipWithError("the host reported no first frame");
            break;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const QByteArray line = host.readAllStandardOutput();
        // "first-frame start-ms N main-ms M rss-kb K": the host's own view from its process start.
        const QList<QByteArray> words = line.trimmed().split(' ');
        selfReportedMs += words.value(2).toDouble();
        rssKb = words.value(words.size() - 1).toDouble();
        host.waitForFinished(10000);
        state.SetIterationTime(seconds);
    }
    state.counters["rss_MB"] = rssKb / 1024.0;
    state.counters["host_start_ms"] = selfReportedMs / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
