// The encrypted media cache on a real folder under a test's own home.

#include "app/data/qstring_print.h"
#include "app/media/cipher_cache.h"
#include "app/support/test_files.h"
#include "app/support/test_home.h"
#include "crypto/bytes.h"
#include "protocol/j.h"
#include "server/support/test_socket.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

namespace tazu::test {
namespace {

// Also the name of the cache's own folder, as the path in the fixture shows.
const QString kKey = QString(64, QLatin1Char('a'));

// An id in the accepted form, 32 lower-case hex digits, as long as the tests pass a digit or a
// letter from a to f.
QString idOf(char digit) {
    return QString(32, QLatin1Char(digit));
}

// Builds the record kept beside a cipher file. Hash and size come from the bytes passed in, so
// passing other bytes than those on disk plants a mismatch. Without `at` the key is left out
// altogether.
QByteArray sidecar(const QByteArray &cipher, std::optional<qint64> at = std::nullopt) {
    Json json = Json::object();
    json["hash"] = QCryptographicHash::hash(cipher, QCryptographicHash::Sha256).toHex().toStdString();
    json["size"] = cipher.size();
    json["chat"] = 3;
    if (at) {
        json["at"] = *at;
    }
    return jsonText(json);
}

class CipherCache : public ::testing::Test {
protected:
    // The limit is handed over as a callback that reads the fixture's field, so a test can change
    // it under a living cache. A second cache made this way finds the same folder, as after a
    // restart.
    [[nodiscard]] std::unique_ptr<tazu::CipherCache> makeCache() {
        return std::make_unique<tazu::CipherCache>(kKey, [this] { return limit; });
    }
    [[nodiscard]] QString path(const QString &id, const char *suffix) const {
        return folder + QLatin1Char('/') + id + QLatin1String(suffix);
    }
    [[nodiscard]] QStringList files() const {
        return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }
    // Reads the stamp from the file, not from the cache's memory, so the two can be compared. A
    // sidecar without a stamp gives 0.
    [[nodiscard]] qint64 atOnDisk(const QString &id) const {
        return Json::parse(readFile(path(id, ".json")).toStdString()).value("at", qint64(0));
    }

    // The order of these members matters: `home` needs a path from `dir`, and `folder` asks for
    // the data location only once `home` exists. Destruction runs the other way, so `dir` goes
    // last.
    QTemporaryDir dir;
    TestHome home{dir.filePath(QStringLiteral("home"))};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                     QStringLiteral("/encrypted-media/") + kKey;
    // -1 means no limit and 0 means that nothing is stored; a positive value counts cipher bytes.
    qint64 limit = -1;
};

TEST_F(CipherCache, FirstOperationRepairsAPlantedFolder) {
    // No cache has run yet, so the test makes the folder itself, with ordinary permissions.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray good = randomBytes(60);
    const QByteArray shortened = randomBytes(40);
    ASSERT_TRUE(writeFile(path(idOf('1'), ".enc"), good));
    ASSERT_TRUE(writeFile(path(idOf('1'), ".json"), sidecar(good, 5)));
    // One byte short: 39 bytes on disk against a sidecar that records 40. Entry 3 then lacks a
    // sidecar, 4 is an unfinished part file and 5 has a sidecar that does not parse.
    ASSERT_TRUE(writeFile(path(idOf('2'), ".enc"), shortened.left(39)));
    ASSERT_TRUE(writeFile(path(idOf('2'), ".json"), sidecar(shortened)));
    ASSERT_TRUE(writeFile(path(idOf('3'), ".enc"), randomBytes(10)));
    ASSERT_TRUE(writeFile(path(idOf('4'), ".part"), randomBytes(10)));
    ASSERT_TRUE(writeFile(path(idOf('5'), ".enc"), randomBytes(10)));
    ASSERT_TRUE(writeFile(path(idOf('5'), ".json"), "{\"hash\": broken"));
    // This name and the one in capitals do not have the form of an entry, so the cleanup must
    // leave both alone.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/notes.txt"), "the user's"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("ABCDEF0123456789ABCDEF0123456789"), ".enc"), "capitals"));
    // A link named like an entry, with a sidecar that matches its target.
    const QByteArray outside = randomBytes(20);
    const QString target = dir.filePath(QStringLiteral("outside.bin"));
    ASSERT_TRUE(writeFile(target, outside));
    ASSERT_TRUE(QFile::link(target, path(idOf('6'), ".enc")));
    ASSERT_TRUE(writeFile(path(idOf('6'), ".json"), sidecar(outside)));

    auto cache = makeCache();
    // By the end of this first call the folder must be repaired and only whole entries listed.
    const QList<tazu::CipherCache::Item> items = runSync(cache->inventory());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].id, idOf('1'));
    EXPECT_EQ(items[0].record.size, 60);
    EXPECT_EQ(items[0].record.chat, 3);
    EXPECT_EQ(items[0].record.at, 5);
    // Of the planted entries only pair 1 remains. For 6 the sidecar is gone but the link stays,
    // because removing or reading through it would touch something the cache did not store.
    EXPECT_EQ(files(), (QStringList{idOf('1') + QStringLiteral(".enc"), idOf('1') + QStringLiteral(".json"),
                                    idOf('6') + QStringLiteral(".enc"),
                                    QStringLiteral("ABCDEF0123456789ABCDEF0123456789.enc"),
                                    QStringLiteral("notes.txt")}));
    EXPECT_TRUE(QFileInfo(path(idOf('6'), ".enc")).isSymLink()) << "left alone";
    EXPECT_EQ(readFile(target), outside) << "never followed";
    EXPECT_EQ(runSync(cache->get(idOf('1'))), good);
    // Counts the 60 cipher bytes alone, without the sidecar or the foreign files.
    EXPECT_EQ(runSync(cache->used()), 60);
    struct stat info {};
    // The folder existed before the cache did, so setting the mode only on creation would not be
    // enough.
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "private to the user";
}

TEST_F(CipherCache, Limits) {
    const QString a = idOf('a');
    const QString b = idOf('b');
    const QString c = idOf('c');
    auto cache = makeCache();

    limit = 100;
    runSync(cache->put(a, randomBytes(60), 1));
    runSync(cache->put(b, randomBytes(60), 1));
    // 60 + 60 is over 100, so `a` is dropped and `b` alone remains.
    EXPECT_EQ(runSync(cache->get(a)), std::nullopt) << "the older entry makes room";
    EXPECT_TRUE(runSync(cache->get(b)).has_value());
    runSync(cache->put(c, randomBytes(150), 1));
    EXPECT_EQ(runSync(cache->get(c)), std::nullopt) << "larger than the limit: not stored";
    EXPECT_FALSE(QFile::exists(path(c, ".enc")));

    limit = -1;
    runSync(cache->put(a, randomBytes(60), 1));
    runSync(cache->put(c, randomBytes(150), 1));
    // 60 + 60 + 150: `b` is still included, so the refused store of 150 bytes above did not push
    // it out.
    EXPECT_EQ(runSync(cache->used()), 270);

    limit = 0;
    runSync(cache->put(idOf('d'), randomBytes(1), 1));
    EXPECT_EQ(runSync(cache->used()), 270) << "nothing stored, nothing trimmed until asked";
    // A new object has to scan the folder, and with a limit of 0 that scan removes all 270 bytes.
    auto fresh = makeCache();
    EXPECT_EQ(runSync(fresh->used()), 0) << "the first scan applies the limit";
    EXPECT_TRUE(files().isEmpty()) << files().join(u',').toStdString();
}

TEST_F(CipherCache, StoresAndReads) {
    const QString id = idOf('e');
    auto cache = makeCache();
    EXPECT_TRUE(runSync(cache->inventory()).isEmpty());
    EXPECT_EQ(runSync(cache->used()), 0);

    runSync(cache->put(id, randomBytes(30), 12));
    const QByteArray second = randomBytes(40);
    // The same id again replaces the bytes, so one entry of 40 is left instead of two. The chat 12
    // comes from the first store.
    runSync(cache->put(id, second, std::nullopt));
    const QList<tazu::CipherCache::Item> items = runSync(cache->inventory());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].record.chat, 12) << "a store without chat keeps the earlier one";
    EXPECT_EQ(items[0].record.size, 40);
    EXPECT_EQ(readFile(path(id, ".enc")), second);

    const qint64 stored = atOnDisk(id);
    EXPECT_EQ(runSync(cache->get(id)), second);
    const qint64 read = atOnDisk(id);
    // The comparison is strict, so the stamp must grow even when both calls fall within one
    // millisecond.
    EXPECT_GT(read, stored) << "get stamps the sidecar";
    // `source` hands out a path and a size instead of the bytes. Its use still counts, as the
    // newer stamp in the inventory shows, but the sidecar is not rewritten.
    const std::optional<tazu::CipherCache::Source> source = runSync(cache->source(id));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->path, path(id, ".enc"));
    EXPECT_EQ(source->size, 40);
    EXPECT_EQ(atOnDisk(id), read) << "source stamps only the memory";
    EXPECT_GT(runSync(cache->inventory())[0].record.at, read);

    // Damage found by the readers removes the entry.
    ASSERT_TRUE(writeFile(path(id, ".enc"), second.left(39)));
    EXPECT_EQ(runSync(cache->source(id)), std::nullopt);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(runSync(cache->inventory()).isEmpty());
}

TEST_F(CipherCache, ForeignIdsNeverTouchTheDisk) {
    auto cache = makeCache();
    // Capitals, one digit too few, and a path that leads out of the folder. Each is turned away
    // quietly: nothing stored, nothing found, nothing removed and no exception.
    for (const QString &id : {QString(32, QLatin1Char('A')), QString(31, QLatin1Char('1')), QStringLiteral("../x")}) {
        runSync(cache->put(id, "cipher", 1));
        EXPECT_EQ(runSync(cache->get(id)), std::nullopt);
        EXPECT_FALSE(runSync(cache->remove(id)));
    }
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CipherCache, StampsGrowAcrossObjects) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray cipher = randomBytes(10);
    // A billion milliseconds is about eleven and a half days ahead, as after a clock that was set
    // back.
    const qint64 future = QDateTime::currentMSecsSinceEpoch() + 1'000'000'000;
    ASSERT_TRUE(writeFile(path(idOf('7'), ".enc"), cipher));
    ASSERT_TRUE(writeFile(path(idOf('7'), ".json"), sidecar(cipher, future)));
    auto cache = makeCache();
    runSync(cache->put(idOf('8'), randomBytes(10), 1));
    // The new stamp must pass the largest one found on disk. Taken from the clock alone it would
    // be smaller, and the newest entry would be the first to make room.
    EXPECT_GT(atOnDisk(idOf('8')), future);
}

TEST_F(CipherCache, OperationsFinishInCallOrder) {
    auto cache = makeCache();
    QList<int> finished;
    auto note = [&finished](int n) { finished.append(n); };
    const QString id = idOf('9');
    // These lambdas capture nothing and take what they need as parameters. A coroutine keeps its
    // parameters in its own frame, while captures would live in the lambda object.
    auto one = [](tazu::CipherCache *c, QString i, std::function<void(int)> done) -> QCoro::Task<void> {
        const QByteArray cipher = randomBytes(1000);
        co_await c->put(i, cipher, 1);
        done(1);
    };
    auto two = [](tazu::CipherCache *c, QString i, std::function<void(int)> done) -> QCoro::Task<void> {
        const auto got = co_await c->get(i);
        EXPECT_TRUE(got.has_value()) << "the earlier put has run";
        done(2);
    };
    auto three = [](tazu::CipherCache *c, QString i, std::function<void(int)> done) -> QCoro::Task<void> {
        co_await c->remove(i);
        done(3);
    };
    auto four = [](tazu::CipherCache *c, std::function<void(int)> done) -> QCoro::Task<void> {
        const auto items = co_await c->inventory();
        EXPECT_TRUE(items.isEmpty()) << "the earlier remove has run";
        done(4);
    };
    // All four are started without waiting for one another, so it is the cache that must keep the
    // order. A get that overtook the put would find nothing, and an inventory that overtook the
    // remove would list the entry.
    startDetached(one(cache.get(), id, note), QStringLiteral("1"));
    startDetached(two(cache.get(), id, note), QStringLiteral("2"));
    startDetached(three(cache.get(), id, note), QStringLiteral("3"));
    startDetached(four(cache.get(), note), QStringLiteral("4"));
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 4; }, 10000));
    EXPECT_EQ(finished, (QList<int>{1, 2, 3, 4}));
}

} // namespace
} // namespace tazu::test
