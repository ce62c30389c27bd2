// A burst of XEmbed tray announcements against the host on a private X display: an X client takes the tray's
// selection 10,000 times over, each time with the MANAGER message a tray sends (any client can). Meanwhile
// the main window is pinged as a window manager pings it (_NET_WM_PING, answered on the UI thread): the
// longest wait for an answer, the answers slower than 100 ms, and the host's resident memory before and
// after.
#include "bench/bench_main.h"
#include "bench/fresh_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Pings and announcements run at the same time on two threads, each with an X connection of its
// own, so neither reads the other's events. The run starts Xvfb, lets FakeTray own the selection,
// then starts the host, finds its main window with shownWindow and waits for it to settle. A burst
// thread then calls FakeTray::announce while the main thread repeats Pinger::once against that
// window. The two threads share the tray and the atomic flag `sending`, which tells the ping loop
// that the X server has taken the whole burst.
constexpr int kAnnouncements = 10'000;
constexpr int kSettleMs = 4000;
constexpr int kWindowWaitMs = 20000;
// A ping is slow only above this, so 100 ms is not counted and 101 ms is. The counter name
// pings_over_100ms spells the number out and has to change with it.
constexpr qint64 kSlowPingMs = 100;

// The 0 passed to the intern request creates the atom when no client has named it yet, so the
// order in which the tray and the host start does not matter. A failed request gives
// XCB_ATOM_NONE, which FakeTray::ok() reads as failure.
xcb_atom_t atomOf(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// An XEmbed tray on a connection of its own: two windows that take the selection in turn.
struct FakeTray {
    // On a failed connection this returns with the atoms still 0, so callers must check ok()
    // before announcing.
    explicit FakeTray(const QByteArray& display)
    {
        c = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(c))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        for (xcb_window_t& w : windows) {
            w = xcb_generate_id(c);
            // Input-only windows need depth 0 and no border. They are never mapped, so shownWindow
            // passes over them although they too sit directly under the root.
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        selection = atomOf(c, "_NET_SYSTEM_TRAY_S0");
        manager = atomOf(c, "MANAGER");
        announce(0);
        // Waiting for any reply flushes the queue and proves the server has handled all requests
        // before it. The selection is therefore owned before the caller can start the host.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~FakeTray()
    {
        // xcb_connect returns an object even when connecting fails, and that one must be released
        // as well.
        if (c)
            xcb_disconnect(c);
    }
    bool ok() const { return c && !xcb_connection_has_error(c) && selection && manager; }
    // Takes the selection with window `i % 2` and tells every client, as a tray starting does.
    void announce(int i)
    {
        // Window 0 takes the selection in the constructor and the burst begins at 1, so the owners
        // run 0, 1, 0, 1 and each call really changes the owner.
        const xcb_window_t owner = windows[i % 2];
        xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = root;
        event.type = manager;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = selection;
        event.data.data32[2] = owner;
        // This only queues the requests. The caller has to flush or wait for a reply before they
        // are sure to reach the server.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t windows[2] = {0, 0};
    xcb_atom_t selection = 0;
    xcb_atom_t manager = 0;
};

// Pings a window as a window manager does; its answer comes back to the root window.
struct Pinger {
    Pinger(const QByteArray& display, std::uint32_t window) : window(window)
    {
        c = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(c))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // The answer is an event sent to the root window, and it reaches this connection only
        // because substructure events are selected there.
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        protocols = atomOf(c, "WM_PROTOCOLS");
        ping = atomOf(c, "_NET_WM_PING");
    }
    ~Pinger()
    {
        if (c)
            xcb_disconnect(c);
    }
    // The milliseconds until the answer, or -1 when none came within `timeoutMs`.
    qint64 once(std::uint32_t stamp, int timeoutMs)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        // The stamp comes back in the answer. With a different one for each ping, a late answer to
        // an earlier ping is not taken for this one.
        event.data.data32[1] = stamp;
        event.data.data32[2] = window;
        QElapsedTimer timer;
        timer.start();
        // With an empty event mask the server delivers the event to the client that created the
        // window, here the host.
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        while (timer.elapsed() < timeoutMs) {
            xcb_generic_event_t* got = xcb_poll_for_event(c);
            if (!got) {
                QThread::usleep(200);
                continue;
            }
            const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(got);
            // The top bit marks an event made by a send request: a client message is 33 and
            // arrives as 161, and 161 & 0x7f is 33 again. The type is tested first because other
            // root events also arrive here, and their fields mean something else.
            const bool ours = (got->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                              answer->type == protocols && answer->data.data32[0] == ping &&
                              answer->data.data32[1] == stamp;
            std::free(got);
            if (ours)
                return timer.elapsed();
        }
        return -1;
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    std::uint32_t window;
    xcb_atom_t protocols = 0;
    xcb_atom_t ping = 0;
};

// The kernel gives the figure in kB, so "VmRSS: 204800 kB" becomes 200.0. The result is -1 when
// the process is gone or has no such line.
double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// A private X server of its own for the run; empty when it could not start.
QByteArray startXvfb(QProcess& x)
{
    // Xvfb picks a free display and writes its number to descriptor 1, which is read below: "7"
    // becomes ":7". With -noreset the server keeps its state when its last client leaves.
    x.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1280x900x24")});
    if (!x.waitForStarted(10000))
        return {};
    // Waits at most 200 times 100 ms, about 20 seconds, for the whole line.
    for (int i = 0; i < 200 && !x.canReadLine(); ++i)
        x.waitForReadyRead(100);
    return x.canReadLine() ? ":" + x.readLine().trimmed() : QByteArray();
}

// The first mapped window of some size directly under the root: the host's main window (no window manager).
std::optional<xcb_window_t> shownWindow(const QByteArray& display, int timeoutMs)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    std::optional<xcb_window_t> found;
    QElapsedTimer timer;
    timer.start();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    while (!found && timer.elapsed() < timeoutMs) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        const int count = tree ? xcb_query_tree_children_length(tree) : 0;
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; i < count && !found; ++i) {
            auto* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
            // A window can vanish between the tree query and these two, which leaves a null reply,
            // so both are tested first. The size limit passes over small helper windows.
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                geometry->width >= 200 && geometry->height >= 200)
                found = children[i];
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
        if (!found)
            QThread::msleep(100);
    }
    xcb_disconnect(c);
    return found;
}

void BM_TrayAnnouncementBurst(benchmark::State& state)
{
    // After SkipWithError the loop over `state` runs no pass, so the benchmark ends with the
    // message as its result.
    const auto skip = [&](const QString& why) {
        state.SkipWithError(qPrintable(why));
        for (auto _ : state) {
        }
    };
    // Declared before the host, so on an early return the host's QProcess is destroyed, and its
    // process killed, before the X server's.
    QProcess x;
    const QByteArray displayName = startXvfb(x);
    if (displayName.isEmpty())
        return skip(QStringLiteral("Xvfb did not start (scripts/setup.sh)"));
    QTemporaryDir home;
    QProcessEnvironment env = oru::bench::freshHome(home.path());
    env.insert(QStringLiteral("ORU_STANDIN_PROFILE"), QStringLiteral("household"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(displayName));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Keeps the host from being handed the session bus address of whoever runs the benchmark.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    FakeTray tray(displayName);
    if (!tray.ok())
        return skip(QStringLiteral("the tray could not take the selection"));
    QProcess host;
    host.setProcessEnvironment(env);
    host.setStandardOutputFile(QProcess::nullDevice());
    host.setStandardErrorFile(QProcess::nullDevice());
    host.start(QStringLiteral(ORU_SERVER_PATH), {});
    const std::optional<xcb_window_t> shown = shownWindow(displayName, kWindowWaitMs);
    if (!shown)
        return skip(QStringLiteral("the host showed no window"));
    // Start-up work should be over before the first memory reading, or it would count as growth.
    QThread::msleep(kSettleMs);
    Pinger pinger(displayName, *shown);
    for (auto _ : state) {
        const double rssBefore = residentMb(host.processId());
        std::atomic<bool> sending{true};
        std::thread burst([&] {
            for (int i = 1; i <= kAnnouncements; ++i) {
                tray.announce(i);
                if (i % 100 == 0)
                    xcb_flush(tray.c);
            }
            // This round trip shows that the server has taken every announcement, not that the
            // host has handled them.
            std::free(xcb_get_input_focus_reply(tray.c, xcb_get_input_focus(tray.c), nullptr));
            sending = false;
        });
        std::vector<qint64> pings;
        QElapsedTimer since;
        since.start();
        std::uint32_t stamp = 1;
        // Stays -1 until the ping loop first sees `sending` fall. If that is at 900 ms, the loop
        // goes on until at least 2900 ms. It also guarantees at least one ping, which max_element
        // below relies on.
        qint64 afterBurst = -1;
        // Through the burst and two seconds past it, when what it left behind would be handled.
        while (sending || afterBurst < 0 || since.elapsed() - afterBurst < 2000) {
            if (!sending && afterBurst < 0)
                afterBurst = since.elapsed();
            pings.push_back(pinger.once(stamp++, 120000));
            QThread::msleep(10);
        }
        burst.join();
        QThread::msleep(1000);
        const double rssAfter = residentMb(host.processId());
        const qint64 longest = *std::max_element(pings.begin(), pings.end());
        // An unanswered ping is stored as -1, so it adds nothing to the longest or slow figures
        // and shows up only here.
        const auto lost = std::count(pings.begin(), pings.end(), qint64(-1));
        const auto slow =
            std::count_if(pings.begin(), pings.end(), [](qint64 ms) { return ms > kSlowPingMs; });
        // Manual time is in seconds and covers the burst alone, without the two seconds of pings
        // after it.
        state.SetIterationTime(double(afterBurst) / 1000.0);
        state.counters["pings"] = double(pings.size());
        state.counters["longest_ping_ms"] = double(longest);
        state.counters["pings_over_100ms"] = double(slow);
        state.counters["pings_unanswered"] = double(lost);
        state.counters["rss_growth_MB"] = rssAfter - rssBefore;
        std::printf(
            "%d announcements in %lld ms: %zu pings, longest %lld ms, %lld over %lld ms, %lld unanswered; "
            "resident %.1f -> %.1f MB (%+.1f MB)\n",
            kAnnouncements, static_cast<long long>(afterBurst), pings.size(), static_cast<long long>(longest),
            static_cast<long long>(slow), static_cast<long long>(kSlowPingMs), static_cast<long long>(lost),
            rssBefore, rssAfter, rssAfter - rssBefore);
    }
    ::kill(pid_t(host.processId()), SIGTERM);
    // The host is stopped while its display still exists, and is killed only if it has not ended
    // within 15 seconds.
    if (!host.waitForFinished(15000)) {
        host.kill();
        host.waitForFinished(5000);
    }
    x.kill();
    x.waitForFinished(5000);
}
// Each pass overwrites the counters, so with more iterations only the last one's figures would
// remain.
BENCHMARK(BM_TrayAnnouncementBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return oru::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
