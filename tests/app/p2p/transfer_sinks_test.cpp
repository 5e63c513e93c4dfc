// The receive sinks and the file sources on real files in a test's folder:
// free names, resume records, the rename that never replaces, pausing,
// replica parts with their housekeeping, and opening shared files.

#include "app/media/downloads.h"
#include "app/p2p/file_source.h"
#include "app/p2p/part_file.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/replica_sink.h"
#include "app/p2p/support/transfer_test_support.h"
#include "app/support/test_files.h"
#include "app/support/test_home.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tazu::test {
namespace {

// The scope is the last component of partsFolder(), so replica parts of different scopes lie in
// different folders. The clearing test uses a second scope, of 'f's, as one that has no folder.
const QString kScope = QString(64, QLatin1Char('c'));

// Thirty-two equal characters make an id that ReplicaSink accepts, provided the character is a
// digit or lower-case letter as used here. Different characters give different parts in one
// folder.
QString idOf(char digit) {
    return QString(32, QLatin1Char(digit));
}

// The record names the final path; the bytes received so far lie beside it, at that path plus
// `.tazupart`.
QString targetOf(const ResumeRecord &record) {
    return QString::fromStdString(record["target"].get<std::string>());
}

// A file of `length` bytes that takes no room, modified `age` seconds ago.
void sparse(const QString &path, qint64 length, qint64 age) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed ASSERT returns from this helper only, and the calling test goes on; for the same
    // reason the helper has to return void.
    ASSERT_GE(fd, 0);
    // O_TRUNC has emptied the file, so the whole length becomes a hole that reads as zeros.
    // Hundreds of MiB cost no writing.
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
    // The times are set last, since changing the length sets the modification time to now.
    const timespec when{static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - age), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The length a file opened before has now: a part cut in place shows it,
// one made anew leaves the old file as it was.
qint64 lengthThrough(int fd) {
    // fstat asks about the open file itself, not its path, so a rename, a deletion or a new file
    // under the same name does not change which file is measured.
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<qint64>(status.st_size) : -1;
}

// Keeps hold of the file that a path named at construction, to compare it later with whatever the
// path names then. If the path could not be opened, _fd is negative: length() gives -1 and the
// destructor closes nothing.
class HeldOpen final {
public:
    explicit HeldOpen(const QString &path) : _fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~HeldOpen() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    // A copy would close the same descriptor a second time, perhaps after the number had gone to
    // another file.
    HeldOpen(const HeldOpen &) = delete;
    HeldOpen &operator=(const HeldOpen &) = delete;
    [[nodiscard]] qint64 length() const { return lengthThrough(_fd); }

private:
    int _fd;
};

class TransferSinks_ : public ::testing::Test {
protected:
    // Both hooks outlive a test unless they are taken off, and the callbacks set here capture the
    // test or objects on its stack.
    void TearDown() override {
        setBeforeDownloadRename({});
        setPartWatch({});
    }

    // The callback keeps the bare `records` pointer, so the list must outlive the sink. Without a
    // `record` the download is a new one; with one, start() tries to go on from it.
    std::shared_ptr<ReceiveSink> download(
        const QString &name, QList<ResumeRecord> *records, std::optional<ResumeRecord> record = std::nullopt) {
        return runSync(receiveSink(
            folder, name, [records](const ResumeRecord &kept) { records->append(kept); }, std::move(record)));
    }

    // Spells out the layout the sinks are expected to use: in this folder a replica is
    // `<id>.part`, and its verified offset is `<id>.part.verified`.
    QString partsFolder() const {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/encrypted-parts/")
            + kScope;
    }

    // `dir` must be declared before `home` and `folder`, whose paths are built from it; it is also
    // destroyed last, after the home inside it.
    QTemporaryDir dir;
    TestHome home{dir.filePath(QStringLiteral("home"))};
    // Not created here: tests such as DownloadsTakeFreeNames leave that to the sink.
    QString folder = dir.filePath(QStringLiteral("downloads"));
};
using TransferSinks = TransferSinks_;

TEST_F(TransferSinks, DownloadsTakeFreeNames) {
    QList<ResumeRecord> records;
    // None of these files exists while the three sinks start, so it is the parts alone that take
    // the names: the first part holds report.pdf, which pushes the second to (1) and the third to
    // (2).
    const QString expected[] = {QStringLiteral("report.pdf"), QStringLiteral("report (1).pdf"), QStringLiteral("report (2).pdf")};
    std::vector<std::shared_ptr<ReceiveSink>> sinks;
    for (const QString &name : expected) {
        sinks.push_back(download(QStringLiteral("report.pdf"), &records));
        EXPECT_EQ(runSync(sinks.back()->start()), 0);
        EXPECT_EQ(targetOf(records.constLast()), folder + QLatin1Char('/') + name);
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral(".tazupart")));
    }
    // The first finishes and its name is free of a part again; the others
    // still hold theirs.
    runSync(sinks[0]->write({"first"}));
    runSync(sinks[0]->finish());
    EXPECT_EQ(sinks[0]->savedPath(), folder + QStringLiteral("/report.pdf"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/report.pdf")), "first");
    // The offered name is made safe before it reaches the disk.
    auto unsafe = download(QStringLiteral("../../x:y.txt"), &records);
    EXPECT_EQ(QFileInfo(targetOf(records.constLast())).path(), folder);
    EXPECT_EQ(runSync(unsafe->start()), 0);
    // Comparing the parent folder shows that `../../` did not climb out, while leaving open how
    // the safe name is spelled.
    EXPECT_EQ(QFileInfo(targetOf(records.constLast())).path(), folder);
}

TEST_F(TransferSinks, DanglingLinkCountsAsTaken) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // An existence check that follows links reports false for this one, so it would call the name
    // free. The link itself must count, and the download moves on to (1).
    ASSERT_EQ(::symlink("/nowhere/at/all", QFile::encodeName(folder + QStringLiteral("/a.txt.tazupart")).constData()), 0);
    QList<ResumeRecord> records;
    auto sink = download(QStringLiteral("a.txt"), &records);
    runSync(sink->start());
    EXPECT_EQ(targetOf(records.constLast()), folder + QStringLiteral("/a (1).txt"));
}

// `verified` is what the record claims, `partLength` what the disk really holds, and `resumeAt`
// the offset start() must return.
struct ResumeCase {
    const char *name;
    bool partThere;
    qint64 partLength;
    qint64 verified;
    qint64 resumeAt;
};

TEST_F(TransferSinks, ResumeRecordsMeetTheirParts) {
    // A part at least as long as the claim resumes at the claim: 300 bytes with 200 verified give
    // 200. A shorter part falls back to the last whole block of 16,777,216 bytes it still holds:
    // 16,777,316 bytes give 16,777,216, and 100 bytes give 0.
    const ResumeCase cases[] = {
        {"a part shorter than verified", true, 100, 200, 0},
        {"a part longer than verified", true, 300, 200, 200},
        {"an exact part", true, 200, 200, 200},
        {"a part that is gone", false, 0, 200, 0},
        {"a part cut within its second block", true, 16'777'216 + 100, 2 * 16'777'216, 16'777'216},
    };
    for (const ResumeCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case gets a folder of its own, so a name taken in one case does not shift the names
        // in the next.
        QTemporaryDir into;
        folder = into.path();
        const QString target = folder + QStringLiteral("/report.pdf");
        // A finished file of that name is there already.
        ASSERT_TRUE(writeFile(target, "older"));
        const QByteArray content = randomBytes(entry.partLength, 1);
        if (entry.partThere) {
            ASSERT_TRUE(writeFile(target + QStringLiteral(".tazupart"), content));
        }
        ResumeRecord record = ResumeRecord::object();
        record["target"] = target.toStdString();
        record["verified"] = entry.verified;
        QList<ResumeRecord> records;
        auto sink = download(QStringLiteral("report.pdf"), &records, record);
        // Opened before start(), so it stays on the old file even if start() puts a new one under
        // that name.
        const HeldOpen before(target + QStringLiteral(".tazupart"));
        EXPECT_EQ(runSync(sink->start()), entry.resumeAt);
        if (entry.partThere) {
            // Resuming at 0 makes a new part and leaves the old 100 bytes as they were; resuming
            // at 200 cuts the same file from 300 to 200. With no part there is no open file to
            // measure, hence the condition.
            EXPECT_EQ(before.length(), entry.resumeAt == 0 ? entry.partLength : entry.resumeAt)
                << "a part is never cut to nothing in place";
        }
        ASSERT_FALSE(records.isEmpty());
        // By the time start() returns, the record carries the offset really used: a claim of 200
        // over a part of 100 bytes has come down to 0.
        EXPECT_EQ(records.constLast()["verified"], entry.resumeAt);
        const QString kept = targetOf(records.constLast());
        // A part that is still there keeps its target, even though a finished file has that name.
        // Once the part is gone the name is chosen afresh, and report.pdf is taken.
        EXPECT_EQ(kept, entry.partThere ? target : folder + QStringLiteral("/report (1).pdf"));
        EXPECT_EQ(readFile(kept + QStringLiteral(".tazupart")), content.left(entry.resumeAt));
        runSync(sink->pause());
    }
}

TEST_F(TransferSinks, FinishNeverReplacesAFile) {
    // A file appears at the target between the check and the rename.
    setBeforeDownloadRename([this](const QString &target) {
        // Only the first target gets an intruder. Without this check one would also appear at
        // `report (1).pdf`, and the second attempt would fail like the first.
        if (target == folder + QStringLiteral("/report.pdf")) {
            writeFile(target, "intruder");
        }
    });
    QList<ResumeRecord> records;
    auto sink = download(QStringLiteral("report.pdf"), &records);
    runSync(sink->start());
    runSync(sink->write({"ours"}));
    runSync(sink->finish());
    EXPECT_EQ(readFile(folder + QStringLiteral("/report.pdf")), "intruder");
    EXPECT_EQ(sink->savedPath(), folder + QStringLiteral("/report (1).pdf"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/report (1).pdf")), "ours");
    // The part must not stay behind under its old name once its bytes have gone to another target.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/report.pdf.tazupart")));
}

// Sink and bytes are taken by value, so the coroutine's own frame keeps them alive while the write
// runs. `written` is only a pointer and must outlive the task; it stays false if the write throws.
QCoro::Task<void> writeThenNote(std::shared_ptr<ReceiveSink> sink, QByteArray bytes, bool *written) {
    auto writing = sink->write({std::move(bytes)});
    co_await std::move(writing);
    *written = true;
}

TEST_F(TransferSinks, PauseWaitsForTheWriteBeforeIt) {
    QList<ResumeRecord> records;
    auto sink = download(QStringLiteral("video.mkv"), &records);
    runSync(sink->start());
    const QByteArray bytes = randomBytes(8 * 1024 * 1024, 2);
    bool written = false;
    // A QCoro task runs from the call up to its first wait, so the write has been asked for before
    // pause() is, though nobody has waited for it yet.
    auto writing = outcomeOf(writeThenNote(sink, bytes, &written));
    // Asked while the write is still under way: it goes after it.
    runSync(sink->pause());
    // Checked before `writing` is awaited, so only the pause can have let the write end.
    EXPECT_TRUE(written);
    const Outcome wrote = runSync(std::move(writing));
    EXPECT_FALSE(wrote.error);
    const QString part = targetOf(records.constLast()) + QStringLiteral(".tazupart");
    EXPECT_EQ(readFile(part), bytes);
    // A write that succeeds reaches ADD_FAILURE; an exception of another type passes the catch and
    // fails the test as well.
    try {
        runSync(sink->write({"more"}));
        ADD_FAILURE() << "a paused sink took a write";
    } catch (const TransferException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Скачивание остановлено"));
        EXPECT_TRUE(error.retryable());
    }
    // The chain goes on after a failed operation.
    EXPECT_EQ(runSync(sink->start()), 0);
    runSync(sink->discard());
    EXPECT_FALSE(QFileInfo::exists(part));
}

// What the file layer and the record callback saw, in order.
struct PartEvent {
    enum Kind { synced, closed, recorded } kind;
    // For a sync this is the length reported by the file layer, for a record its verified offset,
    // so the two can be compared directly.
    qint64 length;
    bool onMain;
};

// Gathers events from several threads into one ordered list. The watch it installs holds `this`,
// so a sink must be paused or finished before the log goes.
class PartLog final {
public:
    // `onSync` runs on the syncing thread as each sync ends, before it is logged.
    explicit PartLog(std::function<void()> onSync = {}) {
        setPartWatch([this, onSync = std::move(onSync)](PartStep step, qint64 length) {
            // The callback runs outside the lock, so it may block or call add() itself, which
            // would deadlock on this mutex otherwise. What it logs comes before the sync it
            // belongs to, so a record made too early shows up as ahead of the disk.
            if (step == PartStep::synced && onSync) {
                onSync();
            }
            add(step == PartStep::synced ? PartEvent::synced : PartEvent::closed, length);
        });
    }
    void add(PartEvent::Kind kind, qint64 length) {
        // The order of the list is the order in which threads get this lock, and the tests read it
        // as the order of events.
        const std::lock_guard hold(_lock);
        _events.push_back({kind, length, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
    [[nodiscard]] std::vector<PartEvent> events() {
        const std::lock_guard hold(_lock);
        return _events;
    }

private:
    std::mutex _lock;
    std::vector<PartEvent> _events;
};

TEST_F(TransferSinks, DownloadRecordsOnlyBytesOnDiskAndClosesAway) {
    PartLog log;
    const RecordCallback onRecord = [&log](const ResumeRecord &kept) {
        log.add(PartEvent::recorded, kept["verified"].get<qint64>());
    };
    auto sink = runSync(receiveSink(folder, QStringLiteral("movie.mkv"), onRecord, std::nullopt));
    runSync(sink->start());
    runSync(sink->write({"0123456789"}));
    runSync(sink->verified(10));
    // Two pieces in one write, three bytes each, take the part from 10 to 16.
    runSync(sink->write({"abc", "def"}));
    runSync(sink->verified(16));
    runSync(sink->pause());
    EXPECT_EQ(runSync(sink->start()), 16);
    runSync(sink->write({"!"}));
    runSync(sink->verified(17));
    runSync(sink->finish());
    EXPECT_EQ(readFile(*sink->savedPath()), "0123456789abcdef!");

    qint64 synced = 0;
    int closes = 0;
    std::vector<qint64> recorded;
    for (const PartEvent &event : log.events()) {
        switch (event.kind) {
        case PartEvent::synced:
            // The largest length synced so far counts, so a later sync that reports less takes
            // nothing back.
            synced = std::max(synced, event.length);
            break;
        case PartEvent::closed:
            ++closes;
            EXPECT_FALSE(event.onMain) << "a part closes away from the event loop";
            break;
        case PartEvent::recorded:
            EXPECT_LE(event.length, synced) << "a record vouches for bytes not yet on the disk";
            recorded.push_back(event.length);
            break;
        }
    }
    // The first start records 0, the two blocks 10 and 16, the second start 16 again, and the last
    // block 17. Neither pause nor finish adds a record.
    EXPECT_EQ(recorded, (std::vector<qint64>{0, 10, 16, 16, 17}));
    EXPECT_EQ(closes, 2) << "the pause and the finish";
}

// Holds the first sync until the write and the block after it have ended;
// `recorded`, when set, logs the records the sink made so far.
struct HeldFirstSync {
    // Released by the test once the later write and block have ended, and awaited on the syncing
    // thread.
    QSemaphore doneMeanwhile;
    std::atomic<bool> held = false;
    std::atomic<bool> sawThemDone = false;
    std::function<void()> recorded;
    // Declared last because its callback uses the members above: they exist before the first sync
    // can arrive and outlive the log.
    PartLog log{[this] {
        // exchange() gives false just once, so the first sync waits and later ones pass straight
        // through.
        if (!held.exchange(true)) {
            // The time limit turns a sink that blocks into a failed expectation instead of a test
            // that hangs.
            sawThemDone = doneMeanwhile.tryAcquire(1, 10'000);
        }
        if (recorded) {
            recorded();
        }
    }};
};

// The disk's wait for one block holds up neither the writes nor the blocks
// kept after it: the first sync stays held until those have ended (a program
// that queues them behind it lets it go after ten seconds, too late), and
// the block kept meanwhile is recorded after a sync of its own.
void writesAndKeepsOnWhileABlockSyncs(HeldFirstSync &held, ReceiveSink &sink, const std::vector<qint64> &expected) {
    runSync(sink.start());
    runSync(sink.write({"0123456789"}));
    // Started but not awaited: its sync is the one held, so waiting here would last until the time
    // limit.
    auto keeping = outcomeOf(sink.verified(10));
    runSync(sink.write({"abc"}));
    runSync(sink.verified(13));
    // Reached in time only if both calls above returned while the first sync was still held.
    held.doneMeanwhile.release();
    EXPECT_FALSE(runSync(std::move(keeping)).error);
    // The pause also waits for syncs and records under way, so the log is complete when it is read
    // below.
    runSync(sink.pause());
    // A replica's last record has no later sync to show it. The first sync finds no side file, the
    // second finds 10, and only this read finds 13.
    if (held.recorded) {
        held.recorded();
    }
    EXPECT_TRUE(held.sawThemDone) << "the write or the next block waited for the sync";
    std::vector<qint64> records;
    qint64 synced = 0;
    for (const PartEvent &event : held.log.events()) {
        if (event.kind == PartEvent::synced) {
            synced = std::max(synced, event.length);
        } else if (event.kind == PartEvent::recorded) {
            EXPECT_LE(event.length, synced) << "a record vouches for bytes not yet on the disk";
            records.push_back(event.length);
        }
    }
    EXPECT_EQ(records, expected);
}

TEST_F(TransferSinks, DownloadWritesAndKeepsOnWhileABlockSyncs) {
    HeldFirstSync held;
    const RecordCallback onRecord = [&held](const ResumeRecord &kept) {
        held.log.add(PartEvent::recorded, kept["verified"].get<qint64>());
    };
    auto sink = runSync(receiveSink(folder, QStringLiteral("album.zip"), onRecord, std::nullopt));
    writesAndKeepsOnWhileABlockSyncs(held, *sink, {0, 10, 13});
}

// A replica records in its side file, read as each sync ends and at the end.
TEST_F(TransferSinks, ReplicaWritesAndKeepsOnWhileABlockSyncs) {
    HeldFirstSync held;
    held.recorded = [&held, side = partsFolder() + QLatin1Char('/') + idOf('a') + QStringLiteral(".part.verified")] {
        // An empty read means that the sink has recorded nothing yet, so it adds no event. This is
        // why the replica's list starts at 10, where the download's starts at 0.
        if (const QByteArray kept = readFile(side); !kept.isEmpty()) {
            held.log.add(PartEvent::recorded, kept.toLongLong());
        }
    };
    auto sink = std::make_shared<ReplicaSink>(kScope, idOf('a'), 13);
    writesAndKeepsOnWhileABlockSyncs(held, *sink, {10, 13});
}

// `side` is the raw text of the side file, `size` the full length the replica is to have.
struct SideFileCase {
    const char *side;
    qint64 partLength;
    qint64 size;
    qint64 resumeAt;
};

TEST_F(TransferSinks, ReplicaResumesOnlyAtCheckedBlocks) {
    // An offset counts if it is a whole number of 16,777,216-byte blocks or the full size, and the
    // part is at least that long. So 40,000,000 passes as the full size, 5,000,000 is no boundary,
    // and 16,777,216 fails over a part of 10,000,000. Negative, non-numeric and overflowing text
    // gives 0.
    const SideFileCase cases[] = {
        {"5000000", 20'000'000, 40'000'000, 0},
        {"16777216", 20'000'000, 40'000'000, 16'777'216},
        {"16777216", 10'000'000, 40'000'000, 0},
        {"40000000", 40'000'000, 40'000'000, 40'000'000},
        {"-16777216", 20'000'000, 40'000'000, 0},
        {"сорок", 20'000'000, 40'000'000, 0},
        {"99999999999999999999999", 20'000'000, 40'000'000, 0},
    };
    ASSERT_TRUE(QDir().mkpath(partsFolder()));
    for (const SideFileCase &entry : cases) {
        SCOPED_TRACE(entry.side);
        const QString part = partsFolder() + QLatin1Char('/') + idOf('d') + QStringLiteral(".part");
        // An age of 0 keeps the housekeeping in start() from deleting the part as a week old.
        sparse(part, entry.partLength, 0);
        ASSERT_TRUE(writeFile(part + QStringLiteral(".verified"), entry.side));
        auto sink = std::make_shared<ReplicaSink>(kScope, idOf('d'), entry.size);
        const HeldOpen before(part);
        EXPECT_EQ(runSync(sink->start()), entry.resumeAt);
        EXPECT_EQ(QFileInfo(part).size(), entry.resumeAt);
        EXPECT_EQ(before.length(), entry.resumeAt == 0 ? entry.partLength : entry.resumeAt);
        // Closes the part before the next case writes another under the same id.
        runSync(sink->pause());
    }
}

TEST_F(TransferSinks, ReplicaKeepsItsVerifiedOffset) {
    auto sink = std::make_shared<ReplicaSink>(kScope, idOf('e'), 20);
    EXPECT_EQ(runSync(sink->start()), 0);
    // Pieces of one write land in their order, and writes in theirs.
    runSync(sink->write({"01234", "56789"}));
    runSync(sink->write({"abcdefghij"}));
    runSync(sink->verified(20));
    // Unlike a download, a finished replica is not renamed: part and side file stay, which lets a
    // second sink find all 20 bytes below.
    runSync(sink->finish());
    const QString part = partsFolder() + QLatin1Char('/') + idOf('e') + QStringLiteral(".part");
    EXPECT_EQ(readFile(part + QStringLiteral(".verified")), "20");
    EXPECT_EQ(runSync(sink->bytes()), "0123456789abcdefghij");
    // A replica has no file to show the user, so there is no path even after finish().
    EXPECT_EQ(sink->savedPath(), std::nullopt);
    // A new sink of the same replica resumes at the end.
    auto again = std::make_shared<ReplicaSink>(kScope, idOf('e'), 20);
    EXPECT_EQ(runSync(again->start()), 20);
    runSync(again->discard());
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_FALSE(QFileInfo::exists(part + QStringLiteral(".verified")));
}

TEST_F(TransferSinks, ReplicaRefusesIdsThatAreNotMediaIds) {
    // The ids are wrong in letter case, in length by one either way, in holding path characters,
    // and in being empty. An id becomes a file name, so it must be refused before a path is built.
    const QString ids[] = {QString(32, QLatin1Char('A')), QString(31, QLatin1Char('a')), QString(33, QLatin1Char('a')),
        QStringLiteral("../../../../../../../tmp/x/aaaaaa"), QString()};
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        auto sink = std::make_shared<ReplicaSink>(kScope, id, 10);
        try {
            runSync(sink->start());
            ADD_FAILURE() << "started";
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Неверный файл"));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(partsFolder())) << "no path was formed";
}

TEST_F(TransferSinks, ReplicaPartsArePruned) {
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 kDay = 86'400;
    ASSERT_TRUE(QDir().mkpath(partsFolder()));
    const auto pathOf = [this](char digit) { return partsFolder() + QLatin1Char('/') + idOf(digit) + QStringLiteral(".part"); };
    // In use, and the oldest and largest of all.
    auto inUse = std::make_shared<ReplicaSink>(kScope, idOf('0'), 600 * kMiB);
    runSync(inUse->start());
    // Rewrites the open part in place after the start, so the sink still uses this file while it
    // looks 600 MiB long and 30 days old.
    sparse(pathOf('0'), 600 * kMiB, 30 * kDay);
    // 1.5 GiB of unused parts, the oldest first.
    const char unused[] = {'1', '2', '3', '4', '5', '6'};
    for (int i = 0; i < 6; ++i) {
        // Ages run from six hours for '1' down to one hour for '6', so age alone decides who goes
        // first.
        sparse(pathOf(unused[i]), 256 * kMiB, 3600 * (6 - i));
        ASSERT_TRUE(writeFile(pathOf(unused[i]) + QStringLiteral(".verified"), "0"));
    }
    // Small, but a week old.
    sparse(pathOf('7'), 10, 7 * kDay + 60);
    ASSERT_TRUE(writeFile(partsFolder() + QStringLiteral("/notes.txt"), "mine"));

    auto starting = std::make_shared<ReplicaSink>(kScope, idOf('8'), 100);
    // Starting any replica does the housekeeping for its scope.
    runSync(starting->start());

    EXPECT_TRUE(QFileInfo::exists(pathOf('0'))) << "a part in use is never deleted";
    EXPECT_FALSE(QFileInfo::exists(pathOf('1')));
    EXPECT_FALSE(QFileInfo::exists(pathOf('1') + QStringLiteral(".verified")));
    EXPECT_FALSE(QFileInfo::exists(pathOf('2')));
    qint64 total = 0;
    for (const char digit : {'3', '4', '5', '6'}) {
        EXPECT_TRUE(QFileInfo::exists(pathOf(digit))) << digit;
        total += QFileInfo(pathOf(digit)).size();
    }
    // Dropping '1' and '2' takes 1,536 MiB to exactly 1,024, which is allowed. The 600 MiB in use
    // do not count, or more parts would have had to go.
    EXPECT_LE(total, 1024 * kMiB);
    EXPECT_FALSE(QFileInfo::exists(pathOf('7'))) << "a week-old part goes";
    EXPECT_TRUE(QFileInfo::exists(partsFolder() + QStringLiteral("/notes.txt")));
    runSync(inUse->pause());
    runSync(starting->pause());
}

TEST_F(TransferSinks, ClearingLeavesOtherFilesAndPartsInUse) {
    ASSERT_TRUE(QDir().mkpath(partsFolder()));
    const auto pathOf = [this](char digit) { return partsFolder() + QLatin1Char('/') + idOf(digit) + QStringLiteral(".part"); };
    auto inUse = std::make_shared<ReplicaSink>(kScope, idOf('a'), 100);
    runSync(inUse->start());
    runSync(inUse->write({"x"}));
    ASSERT_TRUE(writeFile(pathOf('a') + QStringLiteral(".verified"), "0"));
    ASSERT_TRUE(writeFile(pathOf('b'), "old"));
    ASSERT_TRUE(writeFile(pathOf('b') + QStringLiteral(".verified"), "0"));
    ASSERT_TRUE(writeFile(partsFolder() + QStringLiteral("/notes.txt"), "mine"));
    // The suffix fits, but the name is no media id, so clearing must leave it.
    ASSERT_TRUE(writeFile(partsFolder() + QStringLiteral("/ABC.part"), "not ours"));
    runSync(clearReplicaParts(kScope));
    QStringList left = QDir(partsFolder()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("ABC.part"), idOf('a') + QStringLiteral(".part"),
                        idOf('a') + QStringLiteral(".part.verified"), QStringLiteral("notes.txt")}));
    // Pausing ends the use, though the sink object lives on, so the second clearing takes the part
    // and its side file.
    runSync(inUse->pause());
    runSync(clearReplicaParts(kScope));
    left = QDir(partsFolder()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("ABC.part"), QStringLiteral("notes.txt")}));
    // A scope without a folder has nothing to clear.
    runSync(clearReplicaParts(QString(64, QLatin1Char('f'))));
}

TEST_F(TransferSinks, SharesOpenOnlyAsTheyWere) {
    const QString file = dir.filePath(QStringLiteral("shared.bin"));
    ASSERT_TRUE(writeFile(file, "0123456789"));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folderPath = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folderPath));
    // The size must match exactly, so one byte less or more is refused. A FIFO reports size 0, so
    // a size check alone would accept it; the kind of file has to be checked too.
    const std::pair<QString, qint64> refused[] = {
        {file, 9}, {file, 11}, {fifo, 0}, {folderPath, 0}, {dir.filePath(QStringLiteral("missing")), 0}};
    for (const auto &[path, size] : refused) {
        SCOPED_TRACE(path.toStdString());
        // A FIFO would hold this call until a writer came.
        EXPECT_FALSE(runSync(openShare(path, size)));
    }
    auto source = runSync(openShare(file, 10));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->size(), 10);
    // The arguments are offset and length: three bytes from offset 2 are "234".
    EXPECT_EQ(runSync(source->read(2, 3)), "234");
    EXPECT_EQ(runSync(source->read(8, 5)), "89") << "fewer bytes at the end";
    runSync(source->close());
    runSync(forgetShare(file));
}

} // namespace
} // namespace tazu::test
