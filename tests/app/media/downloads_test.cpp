// Saving media into the download folder and the records of saved copies,
// on real files under a test's own home folder.

#include "app/data/qstring_print.h"
#include "app/media/downloads.h"
#include "app/prefs.h"
#include "app/support/test_files.h"
#include "app/support/test_home.h"
#include "fixtures/url_catcher.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace tazu::test {
namespace {

const QString kServer = QStringLiteral("https://chat.example.org");

// Inside this namespace `Downloads` means the fixture, through the alias below it, so the class
// under test is written as tazu::Downloads.
class Downloads_ : public ::testing::Test {
protected:
    // The hook is set through a free function and not on an object, so one left behind would run
    // in later tests too. TearDown clears it even after a failed assertion.
    void TearDown() override { setBeforeDownloadRename({}); }

    // Hidden and system files are listed as well, so a leftover part file shows up even under a
    // dotted name.
    QStringList filesIn(const QString &folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // `downloads` is built from `prefs`, and both `prefs` and `home` lie inside `dir`, so this
    // order must stay.
    QTemporaryDir dir;
    TestHome home{dir.filePath(QStringLiteral("home"))};
    Prefs prefs{std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    tazu::Downloads downloads{prefs, kServer, 7};
    // Only a path: nothing makes this folder up front, and tests that plant files in it first call
    // mkpath.
    QString folder = dir.filePath(QStringLiteral("saved"));
};
using Downloads = Downloads_;

TEST_F(Downloads, NextFreeNameIsWritten) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/photo.jpg"), "first"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/photo (1).jpg"), "second"));
    const QString path = runSync(saveDownload(QStringLiteral("photo.jpg"), "third", folder));
    // The number goes before the extension, and the first free one is taken: the plain name and
    // (1) exist, so (2) is used.
    EXPECT_EQ(path, folder + QStringLiteral("/photo (2).jpg"));
    EXPECT_EQ(readFile(path), "third");
    EXPECT_EQ(readFile(folder + QStringLiteral("/photo.jpg")), "first");
    EXPECT_EQ(filesIn(folder).size(), 3);
}

TEST_F(Downloads, TargetThatAppearsMeanwhileSurvives) {
    // The hook runs after a target name is chosen and just before the rename, so the name is taken
    // in between. It acts only on /report.pdf, which leaves the second attempt, report (1).pdf,
    // undisturbed.
    setBeforeDownloadRename([](const QString &target) {
        if (target.endsWith(QStringLiteral("/report.pdf"))) {
            writeFile(target, "another writer");
        }
    });
    const QString path = runSync(saveDownload(QStringLiteral("report.pdf"), "mine", folder));
    EXPECT_EQ(path, folder + QStringLiteral("/report (1).pdf"));
    // The rename must refuse to replace an existing file; a plain replacing rename would destroy
    // these bytes.
    EXPECT_EQ(readFile(folder + QStringLiteral("/report.pdf")), "another writer");
    EXPECT_EQ(readFile(path), "mine");
    EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral("report (1).pdf"), QStringLiteral("report.pdf")}));
}

TEST_F(Downloads, FailedSaveLeavesNoPartFile) {
    // Throwing here stands for an error at the last step, when the save still has to clean up
    // after itself and pass the error on.
    setBeforeDownloadRename([](const QString &) { throw files::FileError(QStringLiteral("диск полон"), 28); });
    EXPECT_THROW((void)runSync(saveDownload(QStringLiteral("a.txt"), "bytes", folder)), files::FileError);
    EXPECT_TRUE(filesIn(folder).isEmpty()) << filesIn(folder).join(u',').toStdString();
}

TEST_F(Downloads, TwoSavesOfOneIdWriteOneFile) {
    // `save` takes its folder from the preferences, unlike saveDownload, which is given one.
    prefs.setDownloadFolder(folder);
    int produced = 0;
    const tazu::Downloads::Producer producer = [&produced]() -> QCoro::Task<QByteArray> {
        ++produced;
        co_return QByteArrayLiteral("content");
    };
    // Both start before either ends.
    auto a = downloads.save(QStringLiteral("m1"), QStringLiteral("file.txt"), producer);
    auto b = downloads.save(QStringLiteral("m1"), QStringLiteral("file.txt"), producer);
    // Both callers get the path of one shared save, and the producer is asked for the bytes once.
    const QString first = runSync(std::move(a));
    EXPECT_EQ(runSync(std::move(b)), first);
    EXPECT_EQ(produced, 1);
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("file.txt")});

    // Saved and unchanged: the same copy, nothing written.
    EXPECT_EQ(runSync(downloads.save(QStringLiteral("m1"), QStringLiteral("file.txt"), producer)), first);
    EXPECT_EQ(produced, 1);
    // Edited by the user: a stale record, so a new copy.
    ASSERT_TRUE(writeFile(first, "edited"));
    const QString again = runSync(downloads.save(QStringLiteral("m1"), QStringLiteral("file.txt"), producer));
    EXPECT_EQ(again, folder + QStringLiteral("/file (1).txt"));
    EXPECT_EQ(readFile(again), "content");
    EXPECT_EQ(produced, 2);
}

// A producer that refuses at once ends the save before `save` itself reads
// the entry it made for the id: the caller still gets the refusal, and the
// next save of the id runs afresh.
TEST_F(Downloads, ASaveThatFailsAtOnceFailsItsCallerAndFreesTheId) {
    prefs.setDownloadFolder(folder);
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // error then travels inside the task instead of leaving the call directly.
    const tazu::Downloads::Producer refusing = []() -> QCoro::Task<QByteArray> {
        throw StateError(QStringLiteral("нет связи"));
        co_return {};
    };
    const tazu::Downloads::Producer producing = []() -> QCoro::Task<QByteArray> { co_return "content"; };
    EXPECT_THROW((void)runSync(downloads.save(QStringLiteral("m1"), QStringLiteral("file.txt"), refusing)),
                 StateError);
    const QString path = runSync(downloads.save(QStringLiteral("m1"), QStringLiteral("file.txt"), producing));
    EXPECT_EQ(readFile(path), "content");
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("file.txt")});
}

TEST_F(Downloads, StaleRecordsGoUnlessTheUserSentTheFile) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString saved = folder + QStringLiteral("/saved.bin");
    const QString sent = folder + QStringLiteral("/sent.bin");
    ASSERT_TRUE(writeFile(saved, "saved bytes"));
    ASSERT_TRUE(writeFile(sent, "sent bytes"));
    runSync(downloads.remember(QStringLiteral("saved"), saved));
    runSync(downloads.rememberSource(QStringLiteral("sent"), sent, "sent bytes"));
    // A source that does not exist is passed over without an error or a record, whereas `remember`
    // throws StateError for a missing file, as the last check shows.
    runSync(downloads.rememberSource(QStringLiteral("nowhere"), folder + QStringLiteral("/missing"), "x"));
    EXPECT_FALSE(downloads.known(QStringLiteral("nowhere")));
    // 11 bytes for `saved` and 10 for `sent`.
    EXPECT_EQ(downloads.bytes(), 21);
    EXPECT_EQ(runSync(downloads.existing(QStringLiteral("sent"))), sent);
    EXPECT_EQ(runSync(downloads.read(QStringLiteral("saved"))), QByteArray("saved bytes"));

    ASSERT_TRUE(writeFile(saved, "changed"));
    ASSERT_TRUE(writeFile(sent, "changed"));
    // Asking for a changed file also drops its record when the program saved it. The record of a
    // file the user sent stays, although `existing` no longer offers the file.
    EXPECT_EQ(runSync(downloads.existing(QStringLiteral("saved"))), std::nullopt);
    EXPECT_FALSE(downloads.known(QStringLiteral("saved")));
    EXPECT_EQ(runSync(downloads.existing(QStringLiteral("sent"))), std::nullopt);
    EXPECT_TRUE(downloads.known(QStringLiteral("sent")));
    // `location` still gives the path after the content changed, so it does not ask for a match
    // with the record.
    EXPECT_EQ(runSync(downloads.location(QStringLiteral("sent"))), sent);

    EXPECT_THROW(runSync(downloads.remember(QStringLiteral("gone"), folder + QStringLiteral("/none"))), StateError);
}

TEST_F(Downloads, RecordWritesKeepEachOther) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // The tasks are collected before the first one is awaited, so the record writes overlap. If
    // each wrote back an older copy of the records, entries of the others would be lost.
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 8; ++i) {
        const QString path = folder + QStringLiteral("/f%1").arg(i);
        ASSERT_TRUE(writeFile(path, QByteArray(i + 1, 'x')));
        writes.push_back(downloads.remember(QStringLiteral("id%1").arg(i), path));
    }
    for (auto &write : writes) {
        runSync(std::move(write));
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(downloads.known(QStringLiteral("id%1").arg(i))) << i;
    }
    // The files are 1 to 8 bytes long, which adds up to 36.
    EXPECT_EQ(downloads.bytes(), 36);
}

TEST_F(Downloads, UntrustedRecordsAndPaths) {
    prefs.setDownloadRecords(downloads.key(), QStringLiteral("{not json"));
    EXPECT_EQ(runSync(downloads.existing(QStringLiteral("a"))), std::nullopt);
    EXPECT_EQ(downloads.bytes(), 0);
    // Valid JSON, but a list and not an object, so "0" must not be taken as a position in it.
    prefs.setDownloadRecords(downloads.key(), QStringLiteral("[1,2]"));
    EXPECT_FALSE(downloads.known(QStringLiteral("0")));

    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = folder + QStringLiteral("/pipe");
    // Opening a FIFO for reading waits for a writer, so the type must be checked before the file
    // is opened, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // `pipe` has no source and `dir` has one, which decides below whether the record is dropped or
    // kept once its path proves unusable.
    const QString records = QStringLiteral(
        R"({"nopath":{"source":null,"size":1},"odd":5,"pipe":{"source":null,"path":"%1","size":0,)"
        R"("hash":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},)"
        R"("dir":{"source":"%2","path":"%2","size":0,"hash":""}})")
                                .arg(fifo, folder);
    prefs.setDownloadRecords(downloads.key(), records);
    // Entries without a path or of the wrong type give no file, but they are not deleted either.
    for (const char *id : {"nopath", "odd"}) {
        EXPECT_EQ(runSync(downloads.existing(QString::fromLatin1(id))), std::nullopt) << id;
        EXPECT_TRUE(downloads.known(QString::fromLatin1(id))) << id << " stays";
    }
    EXPECT_EQ(runSync(downloads.existing(QStringLiteral("pipe"))), std::nullopt) << "a FIFO reads as missing";
    EXPECT_FALSE(downloads.known(QStringLiteral("pipe")));
    EXPECT_EQ(runSync(downloads.read(QStringLiteral("dir"))), std::nullopt) << "a folder reads as missing";
    EXPECT_EQ(runSync(downloads.location(QStringLiteral("dir"))), std::nullopt);
    EXPECT_TRUE(downloads.known(QStringLiteral("dir")));
}

TEST_F(Downloads, DefaultFolderIsMadeOnFirstSave) {
    const QString tazu = home.path() + QStringLiteral("/Downloads/Tazu");
    ASSERT_FALSE(QDir(tazu).exists());
    const QString path = runSync(downloads.save(QStringLiteral("m"), QStringLiteral("a:b.txt"),
                                                []() -> QCoro::Task<QByteArray> { co_return QByteArray("x"); }));
    // With no folder set, the save goes to Downloads/Tazu under the home and makes it. The colon
    // in the name becomes an underscore.
    EXPECT_EQ(path, tazu + QStringLiteral("/a_b.txt"));
    EXPECT_EQ(runSync(downloads.existing(QStringLiteral("m"))), path);
}

TEST_F(Downloads, OpenFolderGoesToTheDesktop) {
    UrlCatcher catcher;
    // Sends file addresses to the catcher, so the test opens no real file manager.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    runSync(openDownloadFolder(folder));
    // Comes before the assertion, which may return early, so the handler does not keep pointing at
    // a destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front(), QUrl::fromLocalFile(folder));
    // Nothing in this test made the folder, so openDownloadFolder has to create it before showing
    // it.
    EXPECT_TRUE(QDir(folder).exists());
}

} // namespace
} // namespace tazu::test

