/*
 * Keeps one child process that decodes pictures and hands it one job at a time over a socket, on
 * Qt's event loop without blocking on the socket. Jobs wait in a queue, and pump() decides the
 * next step: start a worker, send the front job, or let an idle worker time out. A sent job is the
 * current one until readFrame() has its whole answer, then finish() delivers it and pumps again. A
 * broken, slow or greedy worker ends in endWorker(), which kills it. Askers' callbacks may call
 * back in, so state is settled before they run.
 */
#include "picture_workers.h"

#include "app/core/desktop_log.h"
#include "app/core/picture_worker_start.h"
#include "engine/timings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace oru {

namespace {

const char* const kWorkerName = "oruPictureWorkers";

// Processor time (user and system, in clock ticks) and resident bytes of a process, from /proc.
struct Usage {
    qint64 cpuTicks = 0;
    qint64 residentBytes = 0;
};

std::optional<Usage> usageOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The name in parentheses may hold anything: fields are counted after its closing one.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // The line goes on with a space and then the state, so fields[0] is field 3 and field n sits
    // at index n - 3: utime (14) is fields[11], stime (15) is fields[12].
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    const QList<QByteArray> pages = statm.readAll().split(' ');
    // After the name: state is field 3, utime 14 and stime 15.
    if (fields.size() < 13 || pages.size() < 2)
        return std::nullopt;
    Usage usage;
    usage.cpuTicks = fields[11].toLongLong() + fields[12].toLongLong();
    // The second number of statm is resident pages, not bytes: 2560 pages of 4096 bytes make 10
    // MiB.
    usage.residentBytes = pages[1].toLongLong() * ::sysconf(_SC_PAGESIZE);
    return usage;
}

} // namespace

// Only the four durations come from the timings; the program path and the budgets keep their
// defaults.
PictureWorkerSettings PictureWorkerSettings::from(const Timings& timings)
{
    PictureWorkerSettings settings;
    settings.wallLimit = timings.pictureWallLimit;
    settings.startLimit = timings.pictureStartLimit;
    settings.idleEnd = timings.pictureWorkerIdle;
    settings.watchInterval = timings.pictureWatchInterval;
    return settings;
}

// One running child and how far the exchange with it has got. Destroying this object is what ends
// the worker, so resetting m_worker is enough everywhere.
struct PictureWorkers::Worker {
    std::shared_ptr<ChildProcess> child;
    // Owned here and closed by the destructor; -1 means none.
    int channel = -1;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    bool ready = false;
    QByteArray out; // what is still to be sent
    qsizetype sent = 0;
    QByteArray head; // the frame head read so far
    // Set only between a head that announces a picture and that picture's last pixel; readFrame()
    // tells by it whether a head or pixels come next.
    std::optional<picture_wire::Answer> answer;
    QImage pixels; // the answer's pixels as they come
    // Bytes read of the piece now coming, be it the ready word, a head or pixels; back to zero
    // after each piece.
    qint64 received = 0;
    // Taken when a job is sent, so onWatch() charges a picture only for what was used since.
    Usage atSend;

    ~Worker()
    {
        // The notifiers go before the descriptor is closed, or they would watch a number the
        // system may already have given to something else.
        readable.reset();
        writable.reset();
        if (child)
            child->kill(); // never waited for: its exit is reaped on its own
        if (channel >= 0)
            ::close(channel);
    }
};

PictureWorkers::PictureWorkers(QObject* parent)
    : QObject(parent), m_settings(PictureWorkerSettings::from(Timings{}))
{
    // existing() finds the object by this name.
    setObjectName(QLatin1String(kWorkerName));
    // m_watch is left out: it repeats for as long as a picture is being decoded.
    for (QTimer* timer : {&m_wall, &m_idle})
        timer->setSingleShot(true);
    connect(&m_wall, &QTimer::timeout, this, &PictureWorkers::onWall);
    connect(&m_watch, &QTimer::timeout, this, &PictureWorkers::onWatch);
    connect(&m_idle, &QTimer::timeout, this, [this] { endWorker(QStringLiteral("idle")); });
}

PictureWorkers::~PictureWorkers() = default;

PictureWorkers* PictureWorkers::existing()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->findChild<PictureWorkers*>(QLatin1String(kWorkerName), Qt::FindDirectChildrenOnly)
               : nullptr;
}

// The new object becomes the application's child, so the next call finds it and Qt deletes it
// along with the application.
PictureWorkers& PictureWorkers::instance()
{
    PictureWorkers* found = existing();
    return found ? *found : *new PictureWorkers(QCoreApplication::instance());
}

// The path is tidied as text only: "/opt/app/bin" gives "/opt/app/Resources/oru-picture-worker".
QString PictureWorkers::bundledPathFor(const QString& programDir)
{
    return QDir::cleanPath(programDir + QStringLiteral("/../Resources/oru-picture-worker"));
}

void PictureWorkers::setSettings(PictureWorkerSettings settings)
{
    m_settings = std::move(settings);
    // An unused worker is ended so the next picture starts one under the new settings. A busy one
    // stays, and its running timers keep the limits they were started with.
    if (!m_current && m_queue.empty())
        endWorker(QStringLiteral("idle"));
}

qint64 PictureWorkers::workerPid() const
{
    return m_worker && m_worker->child ? m_worker->child->pid() : 0;
}

void PictureWorkers::ask(const QObject* owner, QByteArray bytes, const picture_wire::Request& request,
                         Answer answer)
{
    // The idle timer must not end the worker under a waiting job; pump() starts it again once the
    // queue is empty.
    m_idle.stop();
    picture_wire::Request sized = request;
    // The worker reads exactly this many bytes after the request, so the count is taken from the
    // bytes themselves, whatever the caller filled in.
    sized.byteCount = quint32(bytes.size());
    m_queue.push_back(Job{owner, std::move(bytes), sized, std::move(answer)});
    // The answer may run before this returns: if the worker turns out to be gone while sending,
    // endWorker() finishes the job at once.
    pump();
}

void PictureWorkers::drop(const QObject* owner)
{
    // Answers run only after the loop, because one that calls ask() or drop() would change the
    // queue under the iterator.
    std::deque<Job> dropped;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->owner == owner) {
            dropped.push_back(std::move(*it));
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    // The one being decoded goes on; its answer reaches an asker that may have gone.
    for (Job& job : dropped)
        job.answer(Result{std::nullopt, true});
}

void PictureWorkers::end()
{
    std::deque<Job> ended;
    ended.swap(m_queue);
    // The job being decoded was asked first, so it is answered first.
    if (m_current)
        ended.push_front(std::move(*std::exchange(m_current, nullptr)));
    m_worker.reset(); // killed, not waited for
    m_wall.stop();
    m_watch.stop();
    m_idle.stop();
    for (Job& job : ended)
        job.answer(Result{std::nullopt, true});
}

void PictureWorkers::pump()
{
    if (m_current)
        return;
    if (m_queue.empty()) {
        // Nothing to do: the worker is kept for a while in case another picture follows.
        if (m_worker)
            m_idle.start(m_settings.idleEnd);
        return;
    }
    if (m_worker) {
        // A worker still starting is left alone; readFrame() pumps again when its ready word
        // arrives.
        if (m_worker->ready)
            send();
        return;
    }
    // Started on the next turn, so every picture asked for meanwhile shares the start and, when it can't
    // start, the one line in the log.
    if (!std::exchange(m_startAsked, true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_startAsked = false;
                // Checked anew on that turn, since drop() or end() may have emptied the queue
                // meanwhile.
                if (!m_worker && !m_queue.empty() && startWorker())
                    pump();
            },
            Qt::QueuedConnection);
    }
}

bool PictureWorkers::startWorker()
{
    const QString program = m_settings.program.isEmpty()
                                ? bundledPathFor(QCoreApplication::applicationDirPath())
                                : m_settings.program;
    PipedChildStart started;
    if (!QFileInfo(program).isFile())
        started.error = QStringLiteral("no such file");
    else
        started = startPictureWorker(program);
    if (!started.child) {
        failQueued(QStringLiteral("could not start (") + started.error + QLatin1Char(')'));
        return false;
    }
    m_worker = std::make_unique<Worker>();
    m_worker->child = started.child;
    m_worker->channel = started.channel;
    m_worker->readable = std::make_unique<QSocketNotifier>(started.channel, QSocketNotifier::Read);
    m_worker->writable = std::make_unique<QSocketNotifier>(started.channel, QSocketNotifier::Write);
    // A socket with room is nearly always writable and would wake the loop without end, so this is
    // on only while onWritable() has bytes left over.
    m_worker->writable->setEnabled(false);
    connect(m_worker->readable.get(), &QSocketNotifier::activated, this, &PictureWorkers::onReadable);
    connect(m_worker->writable.get(), &QSocketNotifier::activated, this, &PictureWorkers::onWritable);
    const ChildProcess* child = started.child.get();
    connect(started.child.get(), &ChildProcess::exited, this, [this, child] {
        // The exit of an earlier, killed child can be reported after its successor has started;
        // comparing the child keeps it from ending the new one.
        if (m_worker && m_worker->child.get() == child)
            endWorker(QStringLiteral("ended by itself"));
    });
    // The same timer first bounds the start, then each picture: it is stopped at the ready word
    // and started again by send().
    m_wall.start(m_settings.startLimit);
    emit workerStarted(child->pid());
    return true;
}

void PictureWorkers::failQueued(const QString& why)
{
    // One line however many pictures wanted it, and until a worker starts again; the next picture asked for
    // tries again.
    if (!std::exchange(m_failing, true))
        desktopLog(QStringLiteral("picture worker ") + why + QStringLiteral(": pictures show without them"));
    std::deque<Job> failed;
    // Swapped out first, so a picture asked for from within an answer joins a new queue and a new
    // start instead of failing in this loop.
    failed.swap(m_queue);
    for (Job& job : failed)
        job.answer(Result{std::nullopt, true});
}

// Needs a ready worker, a waiting job and no current one, as pump() checks.
void PictureWorkers::send()
{
    m_current = std::make_unique<Job>(std::move(m_queue.front()));
    m_queue.pop_front();
    Worker& worker = *m_worker;
    worker.out =
        QByteArray(reinterpret_cast<const char*>(&m_current->request), sizeof(picture_wire::Request)) +
        m_current->bytes;
    m_current->bytes.clear();
    worker.sent = 0;
    worker.head.clear();
    worker.answer.reset();
    worker.pixels = QImage();
    worker.received = 0;
    // If /proc can't be read the baseline is zero, and all the worker has used since its start
    // counts against the budgets.
    worker.atSend = usageOf(worker.child->pid()).value_or(Usage{});
    m_wall.start(m_settings.wallLimit);
    m_watch.start(m_settings.watchInterval);
    // Written straight away; the notifier is needed only if the socket fills up.
    onWritable();
}

void PictureWorkers::onWritable()
{
    if (!m_worker)
        return;
    Worker& worker = *m_worker;
    while (worker.sent < worker.out.size()) {
        // MSG_NOSIGNAL turns a worker that is gone into an error here, instead of a SIGPIPE that
        // could end the app.
        const ssize_t n = ::send(worker.channel, worker.out.constData() + worker.sent,
                                 size_t(worker.out.size() - worker.sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // `sent` keeps the place, and the notifier calls back here when there is room for the
            // rest.
            worker.writable->setEnabled(true);
            return;
        }
        if (n <= 0) {
            endWorker(QStringLiteral("stopped reading"));
            return;
        }
        worker.sent += n;
    }
    worker.out.clear();
    worker.sent = 0;
    worker.writable->setEnabled(false);
}

void PictureWorkers::onReadable()
{
    // Frames are read as they come, never waited for; whatever ends the worker returns false.
    while (m_worker && readFrame()) {
    }
}

// Reads at most one piece, or part of one. True means try again at once; false means the socket is
// empty for now or the worker was ended. After endWorker() or finish() the `worker` reference may
// dangle, so nothing below them touches it.
bool PictureWorkers::readFrame()
{
    Worker& worker = *m_worker;
    // What may come next: the ready word, an answer's head, its pixels. Anything unasked is garbage.
    char* into = nullptr;
    qint64 wanted = 0;
    const qsizetype headSize =
        worker.ready ? qsizetype(sizeof(picture_wire::Answer)) : qsizetype(sizeof(picture_wire::Ready));
    char spare = 0;
    if (!worker.ready || (m_current && !worker.answer)) {
        worker.head.resize(headSize);
        // A piece may come in parts: with 5 bytes here already, the next read goes to offset 5 and
        // asks for the rest.
        into = worker.head.data() + worker.received;
        wanted = headSize - worker.received;
    } else if (m_current) {
        into = reinterpret_cast<char*>(worker.pixels.bits()) + worker.received;
        wanted = picture_wire::answerBodyBytes(*worker.answer) - worker.received;
    } else {
        // With no job under way a single byte is tried, enough to tell a closed socket from
        // unasked talk.
        into = &spare;
        wanted = 1;
    }
    const ssize_t n = ::recv(worker.channel, into, size_t(wanted), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR)
        return true;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    if (n <= 0) {
        endWorker(worker.ready ? QStringLiteral("ended mid-answer")
                               : QStringLiteral("ended before it was ready"));
        return false;
    }
    if (into == &spare) {
        endWorker(QStringLiteral("said what it was not asked"));
        return false;
    }
    worker.received += n;
    if (n < wanted)
        return true;
    worker.received = 0;
    if (!worker.ready) {
        picture_wire::Ready ready;
        std::memcpy(&ready, worker.head.constData(), sizeof ready);
        if (ready.magic != picture_wire::kReadyMagic) {
            endWorker(QStringLiteral("said what it was not asked"));
            return false;
        }
        worker.ready = true;
        m_failing = false;
        m_wall.stop();
        pump();
        // pump() may have sent a job and lost the worker doing so.
        return m_worker != nullptr;
    }
    if (!worker.answer) {
        picture_wire::Answer answer;
        std::memcpy(&answer, worker.head.constData(), sizeof answer);
        // Checked against the request before the sizes are used to allocate the image.
        if (!picture_wire::answerFits(m_current->request, answer)) {
            endWorker(QStringLiteral("answered out of bounds"));
            return false;
        }
        if (answer.outcome == picture_wire::Outcome::NoPicture) {
            finish(std::nullopt);
            return m_worker != nullptr;
        }
        worker.pixels = QImage(answer.width, answer.height, QImage::Format_ARGB32_Premultiplied);
        // The pixels are received straight into the image, so its rows must be laid out just as
        // the worker's are; a null image could not be allocated.
        if (worker.pixels.isNull() || worker.pixels.bytesPerLine() != answer.bytesPerLine) {
            endWorker(QStringLiteral("answered more than there is room for"));
            return false;
        }
        worker.answer = answer;
        return true;
    }
    // Taken out before finish(), which may send the next job and clear these fields.
    QImage image = std::move(worker.pixels);
    worker.answer.reset();
    finish(std::move(image));
    return m_worker != nullptr;
}

void PictureWorkers::finish(std::optional<QImage> image)
{
    m_wall.stop();
    m_watch.stop();
    // The slot is freed before the answer runs, so an ask() from within it can send at once; the
    // pump() below then finds a current job and returns.
    const std::unique_ptr<Job> job = std::move(m_current);
    job->answer(Result{std::move(image), false});
    pump();
}

void PictureWorkers::onWatch()
{
    if (!m_worker || !m_current)
        return;
    const std::optional<Usage> now = usageOf(m_worker->child->pid());
    if (!now)
        return; // gone: its exit says so
    static const qint64 ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // The budget is in milliseconds: 800 ms at 100 ticks a second gives 80 ticks, and the worker
    // is ended at the 81st.
    const qint64 budgetTicks = m_settings.cpuBudget.count() * ticksPerSecond / 1000;
    if (now->cpuTicks - m_worker->atSend.cpuTicks > budgetTicks)
        endWorker(QStringLiteral("over its processor budget"));
    else if (now->residentBytes - m_worker->atSend.residentBytes > m_settings.memoryBudget)
        endWorker(QStringLiteral("over its memory budget"));
}

void PictureWorkers::onWall()
{
    if (m_worker)
        endWorker(m_worker->ready ? QStringLiteral("over its time") : QStringLiteral("not ready in time"));
}

void PictureWorkers::endWorker(const QString& why)
{
    if (!m_worker)
        return;
    // Read before the reset, which destroys the worker it belongs to.
    const bool wasReady = m_worker->ready;
    m_worker.reset(); // killed, not waited for
    m_wall.stop();
    m_watch.stop();
    m_idle.stop();
    emit workerEnded(why);
    // A worker that never got ready fails the whole queue, so one that can't start isn't started
    // over and over for each waiting picture.
    if (!wasReady) {
        failQueued(why);
        return;
    }
    // Once ready, only the picture being decoded is lost; the others stay queued.
    if (m_current) {
        desktopLog(QStringLiteral("picture worker ended: ") + why +
                   QStringLiteral("; that picture is set aside"));
        finish(std::nullopt); // the next picture gets a fresh worker
    }
}

} // namespace oru
