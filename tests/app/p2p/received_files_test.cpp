// Showing a received file in its folder: through a file manager on the
// test's own session bus, else through the URL opener, else an error; and
// opening it with the desktop's application.

#include "app/p2p/received_files.h"
#include "fixtures/fake_file_manager/fake_file_manager.h"
#include "fixtures/private_bus/private_bus.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// The directory is declared before the path built from it, and is removed with the struct. The
// file itself is not created; only its path matters. Its name has Cyrillic letters, a space and a
// '#', which would start a fragment in a URL left unescaped.
struct Folder {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("отчёт 1#.pdf"));
};

// Records what reached the opener and answers as told.
UrlOpener catching(QList<QUrl> &seen, bool accept) {
    // The list is captured by reference and must outlive the opener.
    return [&seen, accept](const QUrl &url) {
        seen.append(url);
        return accept;
    };
}

TEST(RevealReceivedTest, TheFileManagerGetsTheFileUriAndTheOpenerNothing) {
    // Declared before the manager, so the bus is also destroyed after it.
    PrivateBus bus;
    FakeFileManager manager;
    Folder folder;
    QList<QUrl> opened;
    runSync(revealReceived(folder.file, catching(opened, true)));
    // Full encoding turns the space into %20 and the '#' into %23, and percent-encodes the
    // Cyrillic letters.
    const QString uri = QUrl::fromLocalFile(folder.file).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(manager.sees({QStringLiteral("ShowItems ") + uri}));
    EXPECT_TRUE(opened.isEmpty());
}

TEST(RevealReceivedTest, WithoutAFileManagerTheFolderGoesToTheOpener) {
    PrivateBus bus;
    Folder folder;
    QList<QUrl> opened;
    runSync(revealReceived(folder.file, catching(opened, true)));
    ASSERT_EQ(opened.size(), 1);
    // The opener gets the containing folder, not the file.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(folder.dir.path()).absolutePath()));
    EXPECT_TRUE(opened[0].isLocalFile());
}

TEST(RevealReceivedTest, ARefusingFileManagerFallsBackToTheOpener) {
    PrivateBus bus;
    // The flag makes this manager refuse the request.
    FakeFileManager manager(true);
    Folder folder;
    QList<QUrl> opened;
    runSync(revealReceived(folder.file, catching(opened, true)));
    // One call on each side shows that the manager was really asked before the opener took over.
    EXPECT_EQ(manager.calls().size(), 1);
    EXPECT_EQ(opened.size(), 1);
}

TEST(RevealReceivedTest, WhenNothingOpensTheFolderTheCallerGetsTheError) {
    PrivateBus bus;
    Folder folder;
    QList<QUrl> opened;
    try {
        runSync(revealReceived(folder.file, catching(opened, false)));
        // FAIL() returns from the test rather than throwing, so the handler below cannot swallow
        // it.
        FAIL() << "a refused folder is an error";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не удалось открыть папку с файлом"));
    }
    // The opener was tried once and its refusal was not retried.
    EXPECT_EQ(opened.size(), 1);
}

// No bus is set up here, as the opener alone is expected to receive the file. The first call
// accepts and the second refuses, both adding to the same list, so the size is checked between
// them.
TEST(OpenReceivedTest, TheOpenerGetsTheFileUriAndARefusalIsTheStateError) {
    Folder folder;
    QList<QUrl> opened;
    runSync(openReceived(folder.file, QStringLiteral("application/pdf"), catching(opened, true)));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(folder.file));
    try {
        runSync(openReceived(folder.file, QStringLiteral("application/pdf"), catching(opened, false)));
        FAIL() << "a file nothing opens is an error";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Нет приложения, которое открывает этот файл"));
    }
}

} // namespace
} // namespace tazu::test
