// Files dragged onto a page: synthesized drag-and-drop events against the
// drop target, with real files, folders and a FIFO on disk.

#include "app/support/client_world.h"
#include "app/ui/chat/page/native_file_drop.h"
#include "app/ui/kit/snack_bar_host.h"
#include "support/held_workers.h"
#include "ui/kit/kit_fixture.h"
#include "ui/support/screen_checks.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

namespace tazu::test {
namespace {

// Synthetic drag events are sent to a plain widget that carries a NativeFileDrop, and the tests
// check what its two callbacks report. `enter` and `release` play the two halves of a drag; the
// receiver appends each batch of files to `received`, and the hover callback appends each change
// to `hovers`. Reading goes on after the drop event has returned, so a test spins the event loop
// until `received` or `busy()` changes before it judges. Where nothing should happen there is no
// change to wait for, so the loop runs for a fixed time instead.
const QString kFailed = QStringLiteral("Не удалось прочитать файлы. Папки целиком пока не поддерживаются.");

class FileDrop : public KitFixture {
protected:
    FileDrop() {
        // A child of the fixture's window, which deletes it along with its other children.
        page = new QWidget(&window);
        page->resize(400, 300);
        page->show();
        drop = new NativeFileDrop(
            *page, [this](QList<IncomingFile> files) { received.append(files); },
            [this](bool on) { hovers.append(on); });
        drop->setEnabled(true);
    }

    // Returns the full path. The QFile closes as the function returns, so the bytes are on disk
    // before a drag names the file. EXPECT_TRUE is used because ASSERT_TRUE can't stand in a
    // function that returns a value.
    QString write(const QString &name, const QByteArray &bytes) {
        QFile f(_dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Keeps the order of `paths`. The drag events hold only a pointer to the data, so the caller
    // has to keep the result alive until they are delivered.
    static std::unique_ptr<QMimeData> urls(const QStringList &paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const QString &path : paths) {
            list.append(QUrl::fromLocalFile(path));
        }
        data->setUrls(list);
        return data;
    }

    // Whether the target took the drag in.
    bool enter(const QMimeData &data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &event);
        return event.isAccepted();
    }
    void release(const QMimeData &data) {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &event);
    }
    // Sends the drop whatever `enter` answered. The data lives until both events have been
    // handled.
    void dragAndDrop(const QStringList &paths) {
        const auto data = urls(paths);
        enter(*data);
        release(*data);
    }

    // All texts drawn on the bar now showing for the page, run together; empty when there is no
    // bar, so comparing with an empty QString means nothing was said.
    [[nodiscard]] QString snack() const {
        QWidget *bar = SnackBarHost::of(*page).current();
        if (!bar) {
            return {};
        }
        QString all;
        for (const DrawnText &text : recordTexts(*bar)) {
            all += text.text;
        }
        return all;
    }

    QTemporaryDir _dir;
    QWidget *page;
    NativeFileDrop *drop;
    QList<QList<IncomingFile>> received;
    QList<bool> hovers;
};

TEST_F(FileDrop, ThreeFilesArriveAsOneListInOrder) {
    // The names are deliberately not in alphabetical order: a target that sorted b, a, c would
    // fail the checks below.
    const QStringList paths = {write(QStringLiteral("b.txt"), "второй"), write(QStringLiteral("a.png"), "PNG"),
                               write(QStringLiteral("c.pdf"), "%PDF")};
    const auto data = urls(paths);
    ASSERT_TRUE(enter(*data));
    EXPECT_EQ(hovers, QList<bool>{true});
    release(*data);
    EXPECT_EQ(hovers, (QList<bool>{true, false})) << "the hint goes on drop";
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }));
    // One call with three files, not three calls with one each.
    ASSERT_EQ(received.size(), 1);
    const QList<IncomingFile> &files = received.first();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].name, u"b.txt");
    EXPECT_EQ(files[0].bytes, QByteArray("второй"));
    EXPECT_EQ(files[0].path, paths[0]);
    EXPECT_EQ(files[1].name, u"a.png");
    EXPECT_EQ(files[2].name, u"c.pdf");
    EXPECT_FALSE(drop->busy());
}

TEST_F(FileDrop, HoverEndsWhenTheDragLeaves) {
    const auto data = urls({write(QStringLiteral("a.txt"), "a")});
    ASSERT_TRUE(enter(*data));
    QDragLeaveEvent leave;
    QApplication::sendEvent(page, &leave);
    EXPECT_EQ(hovers, (QList<bool>{true, false}));
}

TEST_F(FileDrop, AFolderOrAFifoFailsTheWholeDrop) {
    const QString folder = _dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = _dir.filePath(QStringLiteral("pipe"));
    // Opening a FIFO for reading blocks while nobody writes to it, so a target that simply opened
    // each path would stay busy and run into the wait below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString file = write(QStringLiteral("a.txt"), "a");
    // The unreadable entry comes alone, after a readable file and before one, so neither position
    // lets the good file through.
    for (const QStringList &paths : {QStringList{folder}, QStringList{file, folder}, QStringList{fifo, file}}) {
        SCOPED_TRACE(paths.join(u' ').toStdString());
        dragAndDrop(paths);
        // `received` has to stay empty here, so the end of reading is seen through `busy()`.
        ASSERT_TRUE(spinUntil([&] { return !drop->busy(); }));
        EXPECT_TRUE(received.isEmpty()) << "nothing is handed on, not even the readable files";
        EXPECT_EQ(snack(), kFailed);
    }
    EXPECT_EQ(SnackBarHost::kTimings.visible, std::chrono::milliseconds(4000));
}

TEST_F(FileDrop, ADisabledTargetShowsNoHintAndTakesNothing) {
    drop->setEnabled(false);
    const auto data = urls({write(QStringLiteral("a.txt"), "a")});
    EXPECT_FALSE(enter(*data));
    // The drop is sent even though the drag was refused, to show that the drop handler doesn't
    // rely on the enter having been accepted.
    release(*data);
    spinFor(50);
    EXPECT_FALSE(hovers.contains(true));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(page->acceptDrops());
}

TEST_F(FileDrop, TextAndRemoteUrlsAreNotTaken) {
    QMimeData text;
    // A path given as plain text is not a file URL, even though it names a file.
    text.setText(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(enter(text));
    QMimeData remote;
    // One remote address among local files is enough to refuse the whole drag.
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.png")),
                    QUrl::fromLocalFile(write(QStringLiteral("a.txt"), "a"))});
    EXPECT_FALSE(enter(remote));
    release(remote);
    spinFor(50);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(hovers.isEmpty() || !hovers.contains(true));
}

TEST_F(FileDrop, ASecondDropWhileReadingIsIgnored) {
    // Holds the reading back until `release()`, so the first drop is certainly unfinished when the
    // second arrives.
    HeldWorkers held;
    dragAndDrop({write(QStringLiteral("first.txt"), "1")});
    ASSERT_TRUE(drop->busy());
    dragAndDrop({write(QStringLiteral("second.txt"), "2")});
    held.release();
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }));
    // Time for a second batch to turn up, if the second drop had been queued rather than ignored.
    spinFor(50);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().first().name, u"first.txt");
}

TEST_F(FileDrop, APageGivenANewReceiverMeanwhileGetsNothing) {
    QList<QList<IncomingFile>> later;
    HeldWorkers held;
    dragAndDrop({write(QStringLiteral("a.txt"), "a")});
    ASSERT_TRUE(drop->busy());
    // Changing the receiver during a read cuts that read off from both sides: neither the old
    // callback nor the new one gets the files, and no snack appears.
    drop->setOnFiles([&later](QList<IncomingFile> files) { later.append(files); });
    held.release();
    ASSERT_TRUE(spinUntil([&] { return !drop->busy(); }));
    spinFor(50);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(later.isEmpty()) << "files read for the old chat go nowhere";
    EXPECT_EQ(snack(), QString());
}

TEST_F(FileDrop, NamesAreTheLastPartOfEitherSeparator) {
    EXPECT_EQ(baseName(QStringLiteral("C:\\Users\\me\\photo.png")), u"photo.png");
    EXPECT_EQ(baseName(QStringLiteral("/home/me/notes.pdf")), u"notes.pdf");
    // The cut is after the last separator of either kind. Looking for "/" alone would give
    // "dir\name.txt" here.
    EXPECT_EQ(baseName(QStringLiteral("mixed/dir\\name.txt")), u"name.txt");
}

} // namespace
} // namespace tazu::test
