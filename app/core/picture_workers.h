#pragma once

#include "app/core/picture_protocol.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace oru {

struct Timings;

// How the picture worker is run, and what one picture may cost it.
struct PictureWorkerSettings {
    QString program;                       // the worker's program; empty: the one shipped beside this program
    std::chrono::milliseconds wallLimit{}; // one picture, sent to answered
    std::chrono::milliseconds startLimit{}; // a worker, started to ready
    std::chrono::milliseconds idleEnd{};
    std::chrono::milliseconds watchInterval{};
    std::chrono::milliseconds cpuBudget{800}; // processor time of one picture
    qint64 memoryBudget = 64LL * 1024 * 1024; // above what the worker held before it
    static PictureWorkerSettings from(const Timings& timings);
};

// The app's side of the picture worker, a program of ours that decodes every picture from outside. One
// worker at a time, started on first need without waiting for it, answers pictures in the order they were
// asked. A picture past its budget (processor time, memory, time on the clock) or a worker that answers
// what it was not asked ends that worker: the picture is none, and the next one gets a fresh worker. With
// nothing to do the worker is ended after a while; quitting kills it and never waits. Lives on the
// application's thread, as a child of the application.
class PictureWorkers : public QObject {
    Q_OBJECT
public:
    // A picture's pixels, or none for the picture's own fault (refused, past its budget, answered wrongly);
    // `unavailable` when no worker could take it (none started, or ended by a quit), which says nothing of
    // the picture.
    struct Result {
        std::optional<QImage> image;
        bool unavailable = false;
    };
    using Answer = std::function<void(Result)>;

    static PictureWorkers& instance();
    // The one made already, if any (none once the application is going).
    static PictureWorkers* existing();
    // Where the shipped worker sits for a program in `programDir` (…/Contents/MacOS on a Mac, <build>/bin).
    static QString bundledPathFor(const QString& programDir);

    ~PictureWorkers() override;

    const PictureWorkerSettings& settings() const { return m_settings; }
    // For the next worker: one waiting for work is ended now, one decoding keeps its own to the end.
    void setSettings(PictureWorkerSettings settings);

    // Asks for one picture for `owner`: `answer` is called once.
    void ask(const QObject* owner, QByteArray bytes, const picture_wire::Request& request, Answer answer);
    // Drops what `owner` asked and was not yet sent; each answers unavailable.
    void drop(const QObject* owner);
    // Ends the worker now, as a quit does: every picture asked answers unavailable, and one asked later
    // starts a fresh worker. Never waits for it.
    void end();

    qint64 workerPid() const; // 0 without a worker
    int waiting() const { return int(m_queue.size()) + (m_current ? 1 : 0); }

signals:
    void workerStarted(qint64 pid);
    // A worker was ended: for `why` ("idle", "over its processor budget", ...).
    void workerEnded(const QString& why);

private:
    struct Job {
        const QObject* owner = nullptr;
        QByteArray bytes;
        picture_wire::Request request;
        Answer answer;
    };
    struct Worker;

    explicit PictureWorkers(QObject* parent);
    void pump();
    bool startWorker();
    void send();
    void onReadable();
    void onWritable();
    void onWatch();
    void onWall();
    bool readFrame();
    void finish(std::optional<QImage> image);
    void endWorker(const QString& why);
    void failQueued(const QString& why);

    PictureWorkerSettings m_settings;
    std::deque<Job> m_queue;
    std::unique_ptr<Job> m_current;
    std::unique_ptr<Worker> m_worker;
    QTimer m_wall;
    QTimer m_watch;
    QTimer m_idle;
    bool m_startAsked = false; // a start on the next turn of the event loop, for all asked until then
    bool m_failing = false;    // the last start failed: said once in the log until one succeeds
};

} // namespace oru
