// The sticker panel, the new-sticker flow through the editor and the sheet
// of a received sticker, in a real window over clients of the stand-in
// server.

#include "sticker_world.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/state/stickers_model.h"
#include "app/ui/chat/stickers/sticker_editor_page.h"
#include "app/ui/chat/stickers/sticker_image.h"
#include "app/ui/chat/stickers/sticker_panel.h"
#include "app/ui/chat/stickers/sticker_sheet.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/root/navigator.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <sys/stat.h>

namespace tazu::test {
namespace {

const QString kMedia = QStringLiteral("/api/media");

// Keeps the result of createSticker where a test can poll it. The outer optional stays empty until
// the flow has ended; an empty inner one means that it ended without a sticker. `place`,
// `providers` and `out` are only referred to, so they must outlive the coroutine.
QCoro::Task<void> createInto(QWidget &place, Providers &providers, StickerPicker picker,
                             std::optional<std::optional<Sticker>> *out) {
    *out = co_await createSticker(place, providers, std::move(picker));
}
const QString kStickerBlob = QStringLiteral("/api/me/blobs/stickers");

class StickersTest : public ChatsWorld {
protected:
    // The sequence number the server's next request gets.
    qint64 nextSeq() { return log().back().value("seq", qint64(0)) + 1; }

    // A picture file in the test's home.
    QString pictureFile(const QString &name, const QByteArray &bytes) {
        const QString path = home() + QLatin1Char('/') + name;
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. The file is
        // closed, and its bytes written out, when `file` goes out of scope.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A panel inside the window's home screen, sending into `sent`.
    static StickerPanel &panelIn(Root &root, StickerPicker picker, QList<MediaRef> &sent) {
        // The callback holds `sent` by reference, so the list must exist for as long as the panel
        // can send.
        auto *panel = new StickerPanel(
            root.providers, [&sent](const MediaRef &media) { sent.append(media); }, std::move(picker),
            root.app.home());
        panel->setGeometry(0, 0, 400, 300);
        panel->show();
        // Puts the panel above the home screen's own content and above a panel made earlier in the
        // same test.
        panel->raise();
        return *panel;
    }

    // Searches the whole tree below the app, so it also finds a page that has left the navigator
    // but is not yet deleted. Null means that the page is really gone.
    static StickerEditorPage *editorOf(Root &root) { return root.app.findChild<StickerEditorPage *>(); }

    // Cell 0 is the one for a new sticker, so the collection starts at index 1. A missing cell or
    // one without an image gives an empty id, which lets tests poll this while the panel is still
    // filling.
    static QString stickerAt(const StickerPanel &panel, qsizetype index) {
        const QList<QWidget *> cells = panel.cells();
        if (index >= cells.size()) {
            return {};
        }
        auto *image = cells.at(index)->findChild<StickerImage *>();
        return image ? image->media().id : QString();
    }
};

TEST_F(StickersTest, ANewStickerIsUploadedOnceStoredFirstAndSent) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // An empty collection can be told from one not yet fetched only after loading, and the cell
    // count below relies on that.
    ASSERT_TRUE(spinUntil([&] { return alice.stickers().loaded(); }));
    const QString path = pictureFile(QStringLiteral("cat.png"), pictureBytes({300, 200}, 0xFFCC3300));
    QList<MediaRef> sent;
    StickerPanel &panel = panelIn(root, pickerOf(path), sent);
    ASSERT_EQ(panel.cells().size(), 1) << "only the new cell while the collection is empty";

    // Taken just before the click, so the counts below leave out the requests of signing in and
    // loading.
    const qint64 since = nextSeq();
    QTest::mouseClick(panel.cells()[0], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return editorOf(root) && editorOf(root)->isVisible(); }));
    // The home screen is the first level and the editor the second.
    EXPECT_EQ(root.app.navigator().depth(), 2) << "a full-window page";
    QTest::mouseClick(&editorOf(root)->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return sent.size() == 1; }));
    // Checked without waiting again: by the time the callback has the sticker, it must already be
    // in the collection.
    ASSERT_EQ(alice.stickers().items().size(), 1);
    const Sticker made = alice.stickers().items()[0];
    EXPECT_EQ(sent[0].id, made.media.id);
    EXPECT_EQ(made.media.w, 512);
    EXPECT_EQ(made.media.mime, QStringLiteral("image/png"));
    // One upload of the picture and one write of the collection; a retry or a second save would
    // raise a count.
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), kMedia), 1);
    EXPECT_EQ(count(log(since), QStringLiteral("PUT"), kStickerBlob), 1);
    // The panel may take up the new sticker later than the model does, so this is waited for.
    ASSERT_TRUE(spinUntil([&] { return stickerAt(panel, 1) == made.media.id; }));
    EXPECT_EQ(snackOver(panel), QStringLiteral("Стикер сохранён в «Моих стикерах»"));
    EXPECT_EQ(root.app.navigator().depth(), 1);
    EXPECT_EQ(editorOf(root), nullptr);
}

TEST_F(StickersTest, CancellingThePickerOrTheEditorDoesNothing) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    root.app.activateWindow();
    // Escape is sent to the focused widget further down, and there is one only while the window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    ASSERT_TRUE(spinUntil([&] { return alice.stickers().loaded(); }));
    const QString path = pictureFile(QStringLiteral("cat.png"), pictureBytes({64, 64}, 0xFF3366CC));
    QList<MediaRef> sent;
    // Read once, so the counts at the end cover both the cancelled picker and the cancelled
    // editor.
    const qint64 since = nextSeq();

    StickerPanel &cancelled = panelIn(root, pickerOf(std::nullopt), sent);
    QTest::mouseClick(cancelled.cells()[0], Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so this gives an unwanted editor
    // time to appear.
    spinFor(200);
    EXPECT_EQ(editorOf(root), nullptr);

    StickerPanel &escaped = panelIn(root, pickerOf(path), sent);
    QTest::mouseClick(escaped.cells()[0], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return editorOf(root) && editorOf(root)->isVisible(); }));
    // The key goes to whichever widget has the focus, so the focus must first have moved into the
    // editor.
    ASSERT_TRUE(spinUntil([&] { return editorOf(root)->isAncestorOf(QApplication::focusWidget()) ||
                                       QApplication::focusWidget() == editorOf(root); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The navigator drops the page within the key press itself; only its deletion comes later.
    EXPECT_EQ(root.app.navigator().depth(), 1);
    // The key came from outside any event loop: the page goes with the next deferred deletions.
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return editorOf(root) == nullptr;
    }));
    // Time for a late upload, callback or snack bar to show itself before the checks that there
    // was none.
    spinFor(200);

    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(alice.stickers().items().isEmpty());
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), kMedia), 0);
    EXPECT_EQ(count(log(since), QStringLiteral("PUT"), kStickerBlob), 0);
    EXPECT_EQ(snackOver(escaped), QString());
}

TEST_F(StickersTest, AFileThatIsNoPictureOrNoRegularFileOpensNoEditor) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // The name ends in .png but the content is text, so the case fails at decoding and not at
    // reading.
    const QString text = pictureFile(QStringLiteral("notes.png"), QByteArrayLiteral("just some words"));
    // A pipe that nobody writes to: an ordinary blocking open for reading would wait for a writer.
    // An outcome in time therefore also shows that the flow does not hang on such a path.
    const QString fifo = home() + QStringLiteral("/pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        const char *prefix;
    };
    for (const Case &c : {Case{text, "Стикер не сохранился: Не удалось прочитать картинку"},
                          Case{fifo, "Стикер не сохранился: файл не прочитался"}}) {
        std::optional<std::optional<Sticker>> outcome;
        QWidget &place = *root.app.home();
        // Runs the flow without a panel, so that its outcome can be seen directly.
        startDetached(createInto(place, root.providers, pickerOf(c.path), &outcome), QStringLiteral("test"));
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); })) << c.prefix;
        EXPECT_FALSE(outcome->has_value());
        // Only the start is compared, which leaves the rest of the message free.
        EXPECT_TRUE(snackOver(place).startsWith(QString::fromUtf8(c.prefix))) << snackOver(place).toStdString();
        EXPECT_EQ(editorOf(root), nullptr);
        // Removes this case's bar and lets the deletion run, so that the next case cannot read the
        // old text.
        SnackBarHost::of(place).current()->deleteLater();
        spinFor(50);
    }
}

TEST_F(StickersTest, TheSheetOfAReceivedStickerAddsItOnce) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);
    const Sticker mine = runSync(alice.stickers().create(pictureBytes({512, 512}, 0xFF22AA66)));
    runSync(alice.chats().sendSticker(chatId, mine.media));
    runSync(bob.chats().openThread(chatId));
    std::optional<MediaRef> received;
    ASSERT_TRUE(spinUntil([&] {
        // Looks through the whole thread on each poll. Messages without content are passed over,
        // and the last sticker found wins.
        for (const auto &m : bob.chats().thread(chatId).messages) {
            if (m->content && m->content->kind() == QStringLiteral("sticker")) {
                received = m->content->media();
            }
        }
        return received.has_value();
    }));
    // Whether the sticker is already Bob's can be told only once his collection has loaded, and
    // the sheet's button depends on it.
    ASSERT_TRUE(spinUntil([&] { return bob.stickers().loaded(); }));
    Root root(bob);
    startDetached(showStickerSheet(*root.app.home(), root.providers, *received), QStringLiteral("test"));
    const auto sheet = [&] { return root.app.findChild<BottomSheet *>(QStringLiteral("stickerSheet")); };
    ASSERT_TRUE(spinUntil([&] { return sheet() && sheet()->isVisible(); }));
    // Fully up.
    spinFor(400);
    auto *add = sheet()->findChild<Button *>(QStringLiteral("stickerAdd"));
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->isVisible());
    ASSERT_TRUE(spinUntil([&] { return sheet()->findChild<StickerImage *>()->state() == StickerImage::State::shown; }));

    // Alice's own upload was a POST to the same path, so counting starts after it.
    const qint64 since = nextSeq();
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return bob.stickers().has(received->id); }));
    // The button goes only after the model has the sticker, hence a second wait. The pointer stays
    // usable because the sheet remains open.
    ASSERT_TRUE(spinUntil([&] { return !add->isVisible(); }));
    EXPECT_TRUE(drawnText(*sheet()).contains(QStringLiteral("Этот стикер — в ваших стикерах")))
        << drawnText(*sheet()).toStdString();
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), kMedia), 1);
    EXPECT_EQ(count(log(since), QStringLiteral("PUT"), kStickerBlob), 1);
    // Adding uploads a picture for Bob, as the POST shows, and `from` keeps the id of the sticker
    // he received. That is the id has() was asked about above.
    EXPECT_EQ(bob.stickers().items()[0].from, received->id);
    sheet()->dismiss();
}

TEST_F(StickersTest, RemovingAsksAndOnlyYesRemoves) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    const Sticker mine = runSync(alice.stickers().create(pictureBytes({512, 512}, 0xFF22AA66)));
    Root root(alice);
    QList<MediaRef> sent;
    StickerPanel &panel = panelIn(root, pickerOf(std::nullopt), sent);
    // Waits until the sticker has its cell, because the right clicks below take cell 1 without
    // checking.
    ASSERT_TRUE(spinUntil([&] { return stickerAt(panel, 1) == mine.media.id; }));
    const auto dialog = [&] { return root.app.findChild<Dialog *>(QStringLiteral("stickerRemoveDialog")); };
    enum class Way { keep, dismiss, remove };
    // Removal comes last, since it leaves no sticker for another pass.
    for (const Way way : {Way::keep, Way::dismiss, Way::remove}) {
        // The cells are fetched anew on each pass, so no pointer is kept from before the dialog.
        QTest::mouseClick(panel.cells()[1], Qt::RightButton);
        ASSERT_TRUE(spinUntil([&] { return dialog() && dialog()->isVisible(); }));
        EXPECT_TRUE(drawnText(*dialog()).contains(QStringLiteral("Убрать стикер?")));
        EXPECT_TRUE(dialog()->findChild<StickerImage *>());
        if (way == Way::dismiss) {
            dialog()->dismiss();
        } else {
            // Action 0 keeps the sticker and action 1 removes it.
            QTest::mouseClick(dialog()->action(way == Way::keep ? 0 : 1), Qt::LeftButton);
        }
        // The old dialog must be deleted before the next pass, or the search by name could find it
        // instead of the new one.
        ASSERT_TRUE(spinUntil([&] { return dialog() == nullptr; }));
        if (way == Way::remove) {
            ASSERT_TRUE(spinUntil([&] { return alice.stickers().items().isEmpty() && panel.cells().size() == 1; }));
        } else {
            // Gives a wrong removal time to reach the model before the count is checked.
            spinFor(100);
            EXPECT_EQ(alice.stickers().items().size(), 1);
        }
    }
    EXPECT_TRUE(sent.isEmpty()) << "a right click never sends";
}

TEST_F(StickersTest, APurgedStickerShowsBrokenAndStillSends) {
    ClientSlot &second = slot();
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    const Sticker mine = runSync(alice.stickers().create(pictureBytes({512, 512}, 0xFF22AA66)));
    // Takes the picture away on the server while Alice's collection still lists the sticker.
    control(QStringLiteral("/control/media/%1/purge").arg(mine.media.id), Json::object());
    // A device that never held the picture.
    TazuClient &other = newDevice(second, QStringLiteral("alice"));
    // The list reaches the new device although the picture behind its one item is gone.
    ASSERT_TRUE(spinUntil([&] { return other.stickers().items().size() == 1; }));
    Root root(other);
    QList<MediaRef> sent;
    StickerPanel &panel = panelIn(root, pickerOf(std::nullopt), sent);
    ASSERT_TRUE(spinUntil([&] { return panel.cells().size() == 2; }));
    auto *image = panel.cells()[1]->findChild<StickerImage *>();
    // The state is polled because the image turns broken only after its load has failed.
    ASSERT_TRUE(spinUntil([&] { return image->state() == StickerImage::State::broken; }));
    EXPECT_TRUE(image->picture().isNull());
    QTest::mouseClick(panel.cells()[1], Qt::LeftButton);
    // Checked straight after the click: sending needs only the media reference, not the picture,
    // so there is nothing to wait for.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].id, mine.media.id);
}

} // namespace
} // namespace tazu::test
