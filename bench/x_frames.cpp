/*
 * Starts a session bus and an Xvfb screen as child processes, then follows that screen over one
 * xcb connection to learn which windows appear and when something is drawn. Server events are read
 * in several methods but all go through Impl::handle, which updates the shared window map and the
 * list of drawn rectangles. The constructor either completes its steps or leaves a text in the
 * problem field, and the methods that use the connection look at that text first. The window map
 * is built from events alone, so it is only as fresh as the last time the queue was drained.
 */
#include "x_frames.h"

#include "tests/support/private_bus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <utility>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace oru::bench {

namespace {

// Returns without waiting for the program to be up; a failed start shows later, when
// helperFirstLine finds the process not running. The death signal is tied to the thread that
// starts the child, so that thread has to live as long as the helper is needed.
std::unique_ptr<QProcess> startHelper(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardErrorFile(QProcess::nullDevice());
    // Nothing of the run outlives the benchmark, even when it crashes.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start(program, arguments);
    return process;
}

// Blocks for up to 10 seconds until a whole line is on standard output. A helper that exits early
// ends the loop at once, and with nothing to read the result is an empty string, which the
// constructor takes as failure.
QString helperFirstLine(QProcess& process)
{
    const QDeadlineTimer deadline(10000);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(int(deadline.remainingTime()));
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

// Accepts a null pointer, as left when the constructor returned early. The helper gets 3 seconds
// to end by itself before it is killed, and the pointer is null afterwards in every case.
void stopHelper(std::unique_ptr<QProcess>& process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

// A null picture counts as one colour. The rows are read as 32-bit pixels, which is the format
// grab() produces.
bool oneColour(const QImage& picture)
{
    if (picture.isNull())
        return true;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Only the low 24 bits hold colour: 0xff202020 and 0x00202020 are the same grey here,
            // and the unused top byte must not make them differ.
            if ((line[x] & 0xffffff) != (first & 0xffffff))
                return false;
        }
    }
    return true;
}

} // namespace

struct PrivateDisplay::Impl {
    struct TopLevel {
        QRect rect;
        bool mapped = false;
    };

    QTemporaryDir dir;
    std::unique_ptr<QProcess> bus;
    std::unique_ptr<QProcess> xvfb;
    QString address;
    QString display;
    QString problem;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    // The server assigns extension event numbers at run time, so this base is read from its reply
    // and added to XCB_DAMAGE_NOTIFY in handle().
    uint8_t damageEvent = 0;
    xcb_damage_damage_t damage = 0;
    // The same screen again, each drawn rectangle reported as it is (the first reports only that something
    // was drawn, over the whole screen).
    xcb_damage_damage_t rectangles = 0;
    std::vector<PrivateDisplay::Drawing> drawnRectangles;
    // Direct children of the root created since the last reset(), mapped or not, ordered by window
    // id.
    std::map<xcb_window_t, TopLevel> windows;

    // One event: keeps the top-level windows' places, and gives the damaged area for a damage report.
    std::optional<QRect> handle(const xcb_generic_event_t* event)
    {
        // The top bit only marks events sent by another client, so it is masked off before the
        // type is compared.
        const uint8_t type = event->response_type & 0x7f;
        if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            if (notify->damage == rectangles) {
                // Kept for takeDrawings() and not returned, so raw rectangles never count as the
                // damage waitFirstFrame() looks for.
                drawnRectangles.push_back(
                    {QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height),
                     notify->timestamp});
                return std::nullopt;
            }
            // Reported once per non-empty region: empty it so the next drawing is reported too.
            xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
            // xcb holds requests back in its own buffer; without the flush the subtract might not
            // reach the server while the caller sleeps in poll, and no further report would come.
            xcb_flush(connection);
            return QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
        }
        switch (type) {
        case XCB_CREATE_NOTIFY: {
            const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            if (created->parent == root)
                windows[created->window].rect =
                    QRect(created->x, created->y, created->width, created->height);
            break;
        }
        // Positions are relative to the parent, which is the root for these windows, so they are
        // screen coordinates. Looking the window up with find, here and below, keeps late events
        // from bringing back windows that reset() dropped.
        case XCB_CONFIGURE_NOTIFY: {
            const auto* moved = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (auto it = windows.find(moved->window); it != windows.end())
                it->second.rect = QRect(moved->x, moved->y, moved->width, moved->height);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (auto it = windows.find(mapped->window); it != windows.end())
                it->second.mapped = true;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* unmapped = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (auto it = windows.find(unmapped->window); it != windows.end())
                it->second.mapped = false;
            break;
        }
        case XCB_DESTROY_NOTIFY:
            windows.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
            break;
        default:
            break; // errors about windows already gone, and the rest
        }
        return std::nullopt;
    }

    // Waits for events until `deadline`; false when none came.
    bool waitEvents(const QDeadlineTimer& deadline)
    {
        // Poll sees only the socket, not events xcb already queued while it waited for some reply.
        // A negative timeout would mean no limit, so the remaining time is held at 0 or more.
        pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
        return ::poll(&watched, 1, int(std::max<qint64>(0, deadline.remainingTime()))) > 0;
    }

    // Reads from the root, so the picture is what the screen shows there, including anything lying
    // over the window. The result is null when nothing is left after clipping or the server
    // refuses the request.
    QImage grab(const QRect& rect) const
    {
        // Keeps the coordinates within what the 16-bit casts below can hold and drops the part
        // left of or above the screen: a 100x50 window at (-10, 20) is read as 90x50 at (0, 20).
        const QRect clipped = rect & QRect(0, 0, 1 << 14, 1 << 14);
        if (clipped.isEmpty())
            return {};
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(clipped.x()),
                          int16_t(clipped.y()), uint16_t(clipped.width()), uint16_t(clipped.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage picture;
        // A 24-bit screen keeps 32 bits a pixel.
        if (xcb_get_image_data_length(reply) >= clipped.width() * clipped.height() * 4) {
            // This QImage only borrows the reply's memory, so copy() has to detach the pixels
            // before the reply is freed.
            picture = QImage(xcb_get_image_data(reply), clipped.width(), clipped.height(),
                             clipped.width() * 4, QImage::Format_RGB32)
                          .copy();
        }
        std::free(reply);
        return picture;
    }
};

// Each step needs the one before it, and the first failure sets the problem text and returns,
// leaving the later fields null or empty.
PrivateDisplay::PrivateDisplay() : d(std::make_unique<Impl>())
{
    for (const char* program : {"dbus-daemon", "Xvfb"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            d->problem =
                QString::fromLatin1(program) + QStringLiteral(" is not installed (scripts/setup.sh)");
            return;
        }
    }
    QFile config(d->dir.filePath(QStringLiteral("bus.conf")));
    if (!d->dir.isValid() || !config.open(QIODevice::WriteOnly) ||
        config.write(oru::test::kPrivateBusConfig) < 0) {
        d->problem = QStringLiteral("the bus configuration could not be written");
        return;
    }
    // Closing writes out the buffered text, which must be on disk before the daemon reads the
    // file.
    config.close();
    // Without forking, the daemon stays the direct child that stopHelper() can end. It prints its
    // address on standard output, where helperFirstLine() picks it up.
    d->bus = startHelper(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    d->address = helperFirstLine(*d->bus);
    // With -displayfd the server picks a free display number itself and writes it to standard
    // output, so runs side by side do not collide.
    d->xvfb = startHelper(QStringLiteral("Xvfb"),
                          {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1920x1080x24")});
    d->display = helperFirstLine(*d->xvfb);
    // Has to come before the colon is added, since a missing number would then no longer be empty.
    // A number such as 99 becomes ":99".
    if (d->address.isEmpty() || d->display.isEmpty()) {
        d->problem = QStringLiteral("no bus or no display came up");
        return;
    }
    d->display.prepend(QLatin1Char(':'));
    int screenNumber = 0;
    // xcb_connect gives a connection object even on failure, so the error is asked for separately
    // and the destructor still has something to release.
    d->connection = xcb_connect(d->display.toLocal8Bit().constData(), &screenNumber);
    if (xcb_connection_has_error(d->connection)) {
        d->problem = QStringLiteral("could not connect to the display");
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(d->connection, &xcb_damage_id);
    if (!extension || !extension->present) {
        d->problem = QStringLiteral("the display has no DAMAGE extension");
        return;
    }
    d->damageEvent = extension->first_event;
    // The version must be asked before the extension is used.
    std::free(xcb_damage_query_version_reply(
        d->connection,
        xcb_damage_query_version(d->connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    d->root = xcb_setup_roots_iterator(xcb_get_setup(d->connection)).data->root;
    // Makes the server report creation, moves, mapping and destruction of the root's direct
    // children, which is what fills the window map.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(d->connection, d->root, XCB_CW_EVENT_MASK, &mask);
    // Damage on the root covers every window on the screen: no window can be drawn into before it is watched.
    d->damage = xcb_generate_id(d->connection);
    xcb_damage_create(d->connection, d->damage, d->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    d->rectangles = xcb_generate_id(d->connection);
    xcb_damage_create(d->connection, d->rectangles, d->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(d->connection);
    reset();
}

// The connection is closed while its server is still running; the helpers go after it.
PrivateDisplay::~PrivateDisplay()
{
    if (d->connection)
        xcb_disconnect(d->connection);
    stopHelper(d->xvfb);
    stopHelper(d->bus);
}

QString PrivateDisplay::problem() const
{
    return d->problem;
}

// Does not look at the problem text, so check problem() first: after a failure these values may be
// empty. The removed variables belong to the caller's own desktop and could lead the program
// there.
void PrivateDisplay::addTo(QProcessEnvironment& env) const
{
    env.insert(QStringLiteral("DISPLAY"), d->display);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), d->address);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
}

void PrivateDisplay::reset()
{
    if (!d->problem.isEmpty())
        return;
    // Everything the server has sent so far, then a round trip so nothing is still on its way.
    xcb_damage_subtract(d->connection, d->damage, XCB_NONE, XCB_NONE);
    std::free(xcb_get_input_focus_reply(d->connection, xcb_get_input_focus(d->connection), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
        // Events are handled, not just dropped, because a damage report made after the subtract
        // above needs a subtract of its own.
        d->handle(event);
        std::free(event);
    }
    d->windows.clear();
    d->drawnRectangles.clear();
}

std::optional<FirstFrame> PrivateDisplay::waitFirstFrame(const QElapsedTimer& since, int timeoutMs)
{
    if (!d->problem.isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!d->waitEvents(deadline))
            continue;
        while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
            // Taken before the event is handled and the picture grabbed, so that work is not in
            // the figure. 84500000 ns gives 84.5 ms.
            const double ms = double(since.nsecsElapsed()) / 1e6;
            const std::optional<QRect> area = d->handle(event);
            std::free(event);
            if (!area)
                continue;
            // Damage that meets no mapped window is passed over and the wait goes on. If several
            // windows qualify, the one with the lowest id is returned.
            for (const auto& [window, place] : d->windows) {
                if (!place.mapped || !place.rect.intersects(*area))
                    continue;
                QImage picture = d->grab(place.rect);
                const bool plain = oneColour(picture);
                return FirstFrame{ms, *area, place.rect, std::move(picture), plain};
            }
        }
        // A closed connection makes poll return at once, so without this check the loop would spin
        // until the deadline.
        if (xcb_connection_has_error(d->connection))
            return std::nullopt;
    }
    return std::nullopt;
}

// Returns at once when no window is recorded as mapped; a destroyed window counts as gone, as does
// an unmapped one. With no working display there is nothing to wait for, hence true.
bool PrivateDisplay::waitWindowsGone(int timeoutMs)
{
    if (!d->problem.isEmpty())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    auto anyMapped = [this] {
        for (const auto& [window, place] : d->windows) {
            if (place.mapped)
                return true;
        }
        return false;
    };
    while (anyMapped() && !deadline.hasExpired()) {
        if (!d->waitEvents(deadline))
            continue;
        while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
            d->handle(event);
            std::free(event);
        }
    }
    return !anyMapped();
}

std::optional<TopLevelWindow>
PrivateDisplay::waitWindow(const std::function<bool(const TopLevelWindow&)>& wanted, int timeoutMs)
{
    if (!d->problem.isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    // A round trip first: what the server did before this call is among the events read below.
    std::free(xcb_get_input_focus_reply(d->connection, xcb_get_input_focus(d->connection), nullptr));
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
            d->handle(event);
            std::free(event);
        }
        // Tested before the deadline, so even a timeout of 0 checks the known windows once. The
        // test also gets unmapped windows and may see the same one repeatedly. It must not call
        // methods that read events or reset, as they change the map being walked.
        for (const auto& [id, place] : d->windows) {
            const TopLevelWindow window{id, place.rect, place.mapped};
            if (wanted(window))
                return window;
        }
        if (deadline.hasExpired() || xcb_connection_has_error(d->connection))
            return std::nullopt;
        d->waitEvents(deadline);
    }
}

// Only sends the request; whether and when the window closes is up to the program, and
// waitWindowsGone() can tell.
void PrivateDisplay::askToClose(std::uint32_t window)
{
    if (!d->problem.isEmpty())
        return;
    auto atom = [this](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            d->connection, xcb_intern_atom(d->connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(d->connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(d->connection);
}

// Gives -1 when the display did not come up, so check before handing it to an event loop.
int PrivateDisplay::descriptor() const
{
    return d->problem.isEmpty() ? xcb_get_file_descriptor(d->connection) : -1;
}

std::vector<PrivateDisplay::Drawing> PrivateDisplay::takeDrawings(bool roundTrip)
{
    if (!d->problem.isEmpty())
        return {};
    if (roundTrip)
        std::free(xcb_get_input_focus_reply(d->connection, xcb_get_input_focus(d->connection), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
        d->handle(event);
        std::free(event);
    }
    // Leaves the list empty, so a drawing is handed out once. It also includes rectangles gathered
    // while other methods were reading events.
    return std::exchange(d->drawnRectangles, {});
}

} // namespace oru::bench
