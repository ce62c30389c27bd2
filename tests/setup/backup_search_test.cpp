/*
 * Checks the search for the newest backup against real files in a temporary folder, then the list
 * of places to search and the picking rule by themselves. A test writes files with chosen header
 * dates and modification times, then runs the search either through search(), which waits for the
 * result, or through start(), which leaves it running. The scan reports the paths it reaches to a
 * step function; ScanGate supplies one and shares its state, under a mutex, between the scan's
 * thread and the test's. The limit on a folder runs on the fake clock, so a test reaches it by
 * advancing that clock.
 */
#include "app/setup/backup_search.h"
#include "engine/timings.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using oru::FoundBackup;

// In UTC, so the expected dates do not shift with the time zone of the machine. Without a time of
// day it means noon: utcAt(2026, 3, 12) is 12 March, 12:00.
QDateTime utcAt(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// Builds a file the search can read a date from: the eight bytes of the first line, the length of
// the JSON in four bytes with the highest first, the JSON, and 64 bytes of filler. For
// "2026-01-01T10:00:00Z" the JSON has 27 + 20 + 2 = 49 characters, so the length bytes are 00 00
// 00 31 in hex.
QByteArray headerBytes(const QByteArray& createdAt)
{
    const QByteArray text = R"({"version":1,"created_at":")" + createdAt + R"("})";
    const quint32 n = quint32(text.size());
    QByteArray bytes = "ORUBKP1\n";
    bytes.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return bytes + text + QByteArray(64, '\x5A');
}

// Holds a scan when it reaches one path, until the test lets it go; records every step and where it ran.
class ScanGate {
private:
    // Owned jointly by the gate and the step functions it hands out, so a scan that outlives the
    // gate still writes to live memory.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        QString holdAt;
        QThread* guiThread = nullptr;
        QStringList seen;
        bool held = false;
        bool released = false;
        bool onGuiThread = false;
    };
    // Returns by value: what comes out is a copy that the scan can no longer change once the lock
    // is gone.
    template <typename Fn> auto locked(Fn fn) const
    {
        std::lock_guard lock(m_state->mutex);
        return fn(*m_state);
    }
    std::shared_ptr<State> m_state;

public:
    // Create the gate on the GUI thread, because the thread that runs this constructor is the one
    // ranOnGuiThread() compares with. With no path given, no real path is held.
    explicit ScanGate(QString holdAt = {}) : m_state(std::make_shared<State>())
    {
        m_state->holdAt = std::move(holdAt);
        m_state->guiThread = QThread::currentThread();
    }
    // A test that ends early on a failed assertion must not leave the scan's thread waiting for
    // good.
    ~ScanGate() { release(); }

    std::function<void(const QString&)> step() const
    {
        return [state = m_state](const QString& path) {
            // The wait below gives this lock up while the scan stands still; otherwise
            // waitUntilHeld() and release() would block on the mutex.
            std::unique_lock lock(state->mutex);
            state->seen << path;
            if (QThread::currentThread() == state->guiThread)
                state->onGuiThread = true;
            if (path == state->holdAt) {
                state->held = true;
                // The condition covers wake-ups without cause and a release() that came before the
                // scan got here: then it passes without stopping.
                state->wake.wait(lock, [&] { return state->released; });
            }
        };
    }
    bool waitUntilHeld()
    {
        // qWaitFor keeps the event loop running between checks, so the search's own events go on
        // while the test waits. After five seconds of real time it gives false.
        return QTest::qWaitFor([this] { return locked([](State& s) { return s.held; }); }, 5000);
    }
    bool waitUntilSeen(const QString& path)
    {
        return QTest::qWaitFor([&] { return locked([&](State& s) { return s.seen.contains(path); }); }, 5000);
    }
    // Releases for good: the flag is not set back, so a second call, such as the destructor's,
    // changes nothing.
    void release()
    {
        locked([](State& s) { return s.released = true; });
        m_state->wake.notify_all();
    }
    QStringList seen() const
    {
        return locked([](State& s) { return s.seen; });
    }
    bool ranOnGuiThread() const
    {
        return locked([](State& s) { return s.onGuiThread; });
    }
};

// Starts a task and lets the test look at its result whenever it likes.
template <typename T> std::shared_ptr<std::optional<T>> start(QCoro::Task<T>&& task)
{
    // Stays empty until the task ends. For a search T is an optional itself: the outer one says
    // whether the search has ended, the inner one whether it found anything.
    auto out = std::make_shared<std::optional<T>>();
    // Task and result pointer go in as parameters, which live in the coroutine's frame. Captures
    // would live in the lambda object, which is gone after this statement while the coroutine may
    // still be waiting.
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    }(std::move(task), out);
    return out;
}

class BackupSearch : public ::testing::Test {
protected:
    QString folder(const QString& relative)
    {
        const QString path = m_root.filePath(relative);
        QDir().mkpath(path);
        return path;
    }
    // A backup whose header carries `createdAt`, or a file without a readable header when it is empty.
    QString backup(const QString& relative, const QByteArray& createdAt,
                   const QDateTime& modified = utcAt(2020, 1, 1))
    {
        const QString path = m_root.filePath(relative);
        // Makes the parent folders too, so a test can name a path such as
        // "home/Downloads/nested/newest.obx" without a call to folder().
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(createdAt.isEmpty() ? QByteArray("PK\x03\x04 not a backup") : headerBytes(createdAt));
        file.close();
        const qint64 ms = modified.toMSecsSinceEpoch();
        // Access time first, modification time second, each as whole seconds and nanoseconds: 1500
        // ms becomes 1 s and 500'000'000 ns.
        const timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000},
                                   {ms / 1000, (ms % 1000) * 1'000'000}};
        // Has to come after the file is closed, as writing its content would set the modification
        // time to now.
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        return path;
    }
    // The target need not exist, which is how a test gets a dangling link. A failed assertion here
    // leaves this helper but not the test that called it.
    void link(const QString& target, const QString& relative)
    {
        ASSERT_TRUE(QFile::link(target, m_root.filePath(relative)));
    }
    std::optional<FoundBackup> search(const QStringList& folders,
                                      std::function<void(const QString&)> step = {},
                                      bool readableOnly = false)
    {
        // No limit is given for a folder, so the one in m_timings applies. Running out of the ten
        // seconds and finding nothing both return an empty result; the expectation below tells
        // them apart.
        auto result = oru::test::await(
            oru::findNewestBackup(m_clock, m_timings, {folders, std::nullopt, std::move(step), readableOnly}),
            10s);
        EXPECT_TRUE(result) << "the search did not finish";
        return result ? *result : std::nullopt;
    }

    QTemporaryDir m_root;
    oru::test::FakeClock m_clock;
    oru::Timings m_timings;
};

// The files to be passed over carry the latest dates, 1 and 2 March against 1 February for
// Family.OBX, so one taken by mistake would win and show up here.
TEST_F(BackupSearch, FindsUpperCaseNamesButNothingInSubFoldersOrThatIsNoFile)
{
    const QString downloads = folder(QStringLiteral("home/Downloads"));
    backup(QStringLiteral("home/Downloads/old.obx"), "2025-01-01T10:00:00Z");
    const QString upper = backup(QStringLiteral("home/Downloads/Family.OBX"), "2026-02-01T10:00:00Z");
    backup(QStringLiteral("home/Downloads/nested/newest.obx"), "2026-03-01T10:00:00Z");
    backup(QStringLiteral("home/Downloads/newer-but-text.txt"), "2026-03-02T10:00:00Z");
    folder(QStringLiteral("home/Downloads/folder.obx"));
    // A pipe opened for a blocking read would hang the scan for good.
    ASSERT_EQ(::mkfifo(QFile::encodeName(downloads + QStringLiteral("/pipe.obx")).constData(), 0600), 0);

    ScanGate gate;
    const auto found = search({downloads}, gate.step());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, upper);
    EXPECT_EQ(found->fileName(), QStringLiteral("Family.OBX"));
    EXPECT_TRUE(QFileInfo(found->path).isAbsolute());
    ASSERT_TRUE(found->header && found->header->createdAt);
    EXPECT_EQ(*found->header->createdAt, utcAt(2026, 2, 1, 10));
    // The step hears of the folder first and then of the candidates in name order, capital F
    // before small o. The nested folder, the text file, the folder named like a backup and the
    // pipe are dropped before that.
    EXPECT_EQ(gate.seen(), QStringList({downloads, upper, downloads + QStringLiteral("/old.obx")}));
    EXPECT_FALSE(gate.ranOnGuiThread());
}

// A link is judged by its own name, since its target is called real.bin, and the result carries
// the link's path. The file behind the linked folder has the latest date and would win if that
// link were followed.
TEST_F(BackupSearch, FollowsLinksToFilesOnly)
{
    const QString downloads = folder(QStringLiteral("Downloads"));
    backup(QStringLiteral("Downloads/plain.obx"), "2025-05-01T10:00:00Z");
    const QString elsewhere = backup(QStringLiteral("elsewhere/real.bin"), "2026-01-01T10:00:00Z");
    link(elsewhere, QStringLiteral("Downloads/linked.obx"));
    const QString deeper = folder(QStringLiteral("elsewhere/deeper"));
    backup(QStringLiteral("elsewhere/deeper/inside.obx"), "2026-03-01T10:00:00Z");
    link(deeper, QStringLiteral("Downloads/folder.obx"));
    link(m_root.filePath(QStringLiteral("gone")), QStringLiteral("Downloads/dangling.obx"));

    const auto found = search({downloads});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, downloads + QStringLiteral("/linked.obx"));
    EXPECT_EQ(found->header->createdAt, utcAt(2026, 1, 1, 10));
}

struct PickCase {
    const char* name;
    QDateTime unreadableModified; // the file without a header
    const char* expectedName;
};

class BackupSearchUnreadable : public BackupSearch, public ::testing::WithParamInterface<PickCase> {};

TEST_P(BackupSearchUnreadable, CompetesWithItsModificationTime)
{
    const QString downloads = folder(QStringLiteral("Downloads"));
    backup(QStringLiteral("Downloads/good.obx"), "2026-03-01T10:00:00Z", utcAt(2026, 3, 12));
    // The empty date makes backup() write content without the header's first line.
    backup(QStringLiteral("Downloads/junk.obx"), {}, GetParam().unreadableModified);

    const auto found = search({downloads});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileName().toStdString(), GetParam().expectedName);
    if (found->fileName() == QLatin1String("junk.obx")) {
        EXPECT_FALSE(found->header);
        EXPECT_EQ(found->modified, GetParam().unreadableModified);
    }
    // The wizard's search: a broken file never hides the good one.
    const auto readable = search({downloads}, {}, true);
    ASSERT_TRUE(readable);
    EXPECT_EQ(readable->fileName(), QStringLiteral("good.obx"));
}

// In the tie both files stand at 1 March, 10:00, and good.obx wins as the first in name order.
// good.obx was modified on 12 March, so if that time counted instead of its header date, it would
// win the first case too. The names become part of the test names and so hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, BackupSearchUnreadable,
    ::testing::Values(PickCase{"ModifiedAfterTheDatedOne", utcAt(2026, 3, 10), "junk.obx"},
                      PickCase{"ModifiedBeforeIt", utcAt(2026, 2, 1), "good.obx"},
                      PickCase{"ModifiedAtTheSameInstant", utcAt(2026, 3, 1, 10), "good.obx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupSearch, OfEqualDatesTheFirstFoundWins)
{
    const QString downloads = folder(QStringLiteral("Downloads"));
    const QString desktop = folder(QStringLiteral("Desktop"));
    // Folders go in the given order; inside one, names go in order.
    backup(QStringLiteral("Desktop/a.obx"), "2026-03-01T10:00:00Z");
    // The same instant as the other two: 11:00 at one hour ahead of UTC is 10:00 UTC. It is also
    // written before y.obx, so the order of creation cannot explain the result.
    backup(QStringLiteral("Downloads/z.obx"), "2026-03-01T11:00:00+01:00");
    backup(QStringLiteral("Downloads/y.obx"), "2026-03-01T10:00:00Z");

    const auto first = search({downloads, desktop});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileName(), QStringLiteral("y.obx"));
    const auto reversed = search({desktop, downloads});
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->fileName(), QStringLiteral("a.obx"));
}

TEST_F(BackupSearch, GoesPastMissingFoldersAndFindsNothingInEmptyOnes)
{
    const QString downloads = folder(QStringLiteral("Downloads"));
    EXPECT_FALSE(search({}));
    EXPECT_FALSE(search({downloads}));
    const QString only = backup(QStringLiteral("Downloads/only.obx"), "2026-03-01T10:00:00Z");
    // Neither a folder that does not exist nor an empty name ends the search; the folder after
    // them is still read.
    const auto found = search({m_root.filePath(QStringLiteral("missing")), QString(), downloads});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, only);
}

// b.obx and c.obx are newer than a.obx but come after the point where the scan is held, so the
// result shows what had been found when the time ran out.
TEST_F(BackupSearch, CutsOffAFolderAtItsLimitAndKeepsWhatItFoundInTime)
{
    const QString slow = folder(QStringLiteral("volume"));
    const QString early = backup(QStringLiteral("volume/a.obx"), "2026-01-01T10:00:00Z");
    const QString held = backup(QStringLiteral("volume/b.obx"), "2026-03-13T10:00:00Z");
    const QString after = backup(QStringLiteral("volume/c.obx"), "2026-03-13T11:00:00Z");
    const QString downloads = folder(QStringLiteral("Downloads"));
    backup(QStringLiteral("Downloads/d.obx"), "2025-06-01T10:00:00Z");

    ScanGate gate(held);
    auto result =
        start(oru::findNewestBackup(m_clock, m_timings, {QStringList{slow, downloads}, {}, gate.step()}));
    ASSERT_TRUE(gate.waitUntilHeld());

    // One millisecond short of the limit there must be no result; the next millisecond reaches it.
    m_clock.advance(m_timings.backupSearchPerFolder - 1ms);
    EXPECT_FALSE(*result) << "gave up on the folder before its time";
    m_clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 5000));
    ASSERT_TRUE(**result);
    EXPECT_EQ((**result)->path, early);
    // The search went on to the next folder after cutting off the slow one. d.obx is from 2025 and
    // loses to a.obx.
    EXPECT_TRUE(gate.seen().contains(downloads + QStringLiteral("/d.obx")));

    // The late scan goes on once the volume answers; what it adds now reaches no one and frees nothing twice.
    gate.release();
    ASSERT_TRUE(gate.waitUntilSeen(after));
    EXPECT_EQ((**result)->path, early);
}

// The task object goes at the end of the inner block while the scan is still held. Only then does
// the limit pass and the scan go on, with nobody left to take the result.
TEST_F(BackupSearch, ASearchWhoseCallerLeftStillEndsCleanly)
{
    const QString slow = folder(QStringLiteral("volume"));
    const QString held = backup(QStringLiteral("volume/a.obx"), "2026-01-01T10:00:00Z");
    ScanGate gate(held);
    {
        auto task = oru::findNewestBackup(m_clock, m_timings, {QStringList{slow}, 50ms, gate.step()});
        ASSERT_TRUE(gate.waitUntilHeld());
    }
    m_clock.advance(50ms);
    gate.release();
    ASSERT_TRUE(gate.waitUntilSeen(held));
}

// --- where to search ---

class BackupSearchFolders : public ::testing::Test {
protected:
    QString make(const QString& relative)
    {
        const QString path = m_root.filePath(relative);
        QDir().mkpath(path);
        return path;
    }

    oru::test::TempHome m_home;
    QTemporaryDir m_root;
};

// Volumes follow the order of the roots and, inside a root, the names by character code, which
// puts "Zeta" before "alpha". A link to a folder counts under its own name; a plain file, a broken
// link and a missing root add nothing.
TEST_F(BackupSearchFolders, HomeFoldersThenEachVolumeInNameOrder)
{
    const QString media = make(QStringLiteral("media/sam"));
    make(QStringLiteral("media/sam/Zeta"));
    make(QStringLiteral("media/sam/alpha"));
    make(QStringLiteral("media/sam/Beta Drive"));
    QFile(media + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(make(QStringLiteral("mnt/stick")), media + QStringLiteral("/Linked")));
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("gone")), media + QStringLiteral("/Broken")));
    const QString run = make(QStringLiteral("run/media/sam"));
    make(QStringLiteral("run/media/sam/CARD"));

    const QStringList roots = {media, m_root.filePath(QStringLiteral("missing")), run};
    EXPECT_EQ(oru::backupSearchFolders(roots),
              QStringList({m_home.path() + QStringLiteral("/Downloads"),
                           m_home.path() + QStringLiteral("/Desktop"), media + QStringLiteral("/Beta Drive"),
                           media + QStringLiteral("/Linked"), media + QStringLiteral("/Zeta"),
                           media + QStringLiteral("/alpha"), run + QStringLiteral("/CARD")}));
}

TEST_F(BackupSearchFolders, WithoutHomeOnlyTheVolumes)
{
    const QString media = make(QStringLiteral("media/sam"));
    make(QStringLiteral("media/sam/USB"));
    const QStringList volumesOnly = {media + QStringLiteral("/USB")};

    // A HOME that is set but empty and one that is not set at all must both leave out the home
    // folders, rather than give paths such as "/Downloads".
    qputenv("HOME", QByteArray());
    EXPECT_EQ(oru::backupSearchFolders({media}), volumesOnly);
    qunsetenv("HOME");
    EXPECT_EQ(oru::backupSearchFolders({media}), volumesOnly);
    EXPECT_EQ(oru::backupSearchFolders({}), QStringList());
}

TEST(BackupSearchRoots, AreTheUsersRemovableMediaFolders)
{
    const QStringList roots = oru::removableMediaRoots();
    if (roots.isEmpty()) {
        GTEST_SKIP() << "this user has no name";
    }
    ASSERT_EQ(roots.size(), 2);
    EXPECT_TRUE(roots[0].startsWith(QStringLiteral("/media/")));
    // For a user named sam the two roots are "/media/sam" and "/run/media/sam".
    EXPECT_EQ(roots[1], QStringLiteral("/run") + roots[0]);
}

// --- picking ---

TEST(PickNewestBackup, UsesTheHeaderDateElseTheModificationTime)
{
    // Makes a find without touching the disk. No date with a header means a header that lacks the
    // date; header = false means the file had none that could be read.
    const auto find = [](const char* name, QDateTime modified, std::optional<QDateTime> created,
                         bool header = true) {
        return FoundBackup{QStringLiteral("/b/") + QLatin1String(name), modified,
                           header ? std::optional(oru::ObxHeader{created}) : std::nullopt};
    };
    EXPECT_FALSE(oru::pickNewestBackup({}));
    const std::vector<FoundBackup> finds = {
        find("dated.obx", utcAt(2020, 1, 1), utcAt(2026, 3, 1)),
        find("undated.obx", utcAt(2026, 3, 2), std::nullopt),
        find("same-as-undated.obx", utcAt(2020, 1, 1), utcAt(2026, 3, 2)),
        find("unreadable.obx", utcAt(2026, 2, 1), std::nullopt, false),
    };
    // undated.obx counts by its modification time, 2 March at noon, the same instant as the header
    // date of the file after it, and the first of equals wins.
    EXPECT_EQ(oru::pickNewestBackup(finds)->fileName(), QStringLiteral("undated.obx"));
    // dated.obx was modified in 2020, yet its header date of 1 March beats the modification time
    // of 1 February.
    EXPECT_EQ(oru::pickNewestBackup({finds[0], finds[3]})->fileName(), QStringLiteral("dated.obx"));
    EXPECT_EQ(oru::pickNewestBackup({finds[3]})->fileName(), QStringLiteral("unreadable.obx"));
}

} // namespace
