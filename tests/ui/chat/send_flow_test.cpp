// Files reaching the peer: dropped onto an open chat and picked through the
// attach menu, through the send dialog, against the stand-in server with two
// clients and real ffmpeg; and the share gate around the home shell.

#include "ui/chat/page/chat_page_world.h"

#include "app/app_lifecycle.h"
#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/media/media_service.h"
#include "app/state/chats_model.h"
#include "app/ui/chat/composer/composer_media.h"
#include "app/ui/chat/composer/send_caption_dialog.h"
#include "app/ui/chat/page/incoming_share.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/root/home_shell.h"
#include "support/run_sync.h"
#include "support/test_media.h"
#include "util/detached.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace tazu::test {
namespace {

// Runs a send from end to end: alice drops or picks files, the send dialog takes them, and bob's
// incoming signal collects what arrives in received. SetUp makes both clients and their direct
// chat, and opens the thread on bob's side before it starts collecting. The tests open the chat in
// alice's window, look up the sheet or dialog among the children of root.app, confirm it and spin
// until received holds the expected number. Messages are then checked by their order of arrival,
// with their bytes downloaded again through bob.
class SendFlow : public ChatPageWorld {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_send"));
        bob = &ready(slot(), QStringLiteral("bob_send"));
        chatId = direct(*alice, *bob);
        runSync(bob->chats().openThread(chatId));
        QObject::connect(&bob->chats(), &ChatsModel::incoming,
                         [this](const ChatsModel::Message &m) { received.append(m); });
    }

    // The file is flushed and closed when f goes out of scope, so the returned path can be read at
    // once.
    QString write(const QString &name, const QByteArray &bytes) {
        QFile f(_files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Sends the enter and then the drop with sendEvent, which returns after the page has handled
    // them. The data lives on this stack, so the page must take the paths before that. A failed
    // ASSERT leaves this helper alone, not the calling test.
    static void dropOn(QWidget &page, const QStringList &paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &drop);
    }

    static SendCaptionDialog *dialogIn(Root &root) {
        SendCaptionDialog *found = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            found = root.app.findChild<SendCaptionDialog *>();
            // A finished dialog can still be a child for a while, so it does not count. On a
            // timeout the result may be null, which callers check.
            return found && !found->isFinished();
        })) << "the send dialog opens";
        return found;
    }

    // Returns null on a timeout. It takes whatever sheet it finds, so an earlier one must be gone
    // before the next is looked for.
    static BottomSheet *sheetIn(Root &root) {
        BottomSheet *found = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (found = root.app.findChild<BottomSheet *>()) != nullptr; }));
        return found;
    }

    static QStringList rowsOf(BottomSheet &sheet) {
        QStringList texts;
        for (const ListRow *row : sheet.findChildren<ListRow *>()) {
            texts.append(row->text());
        }
        return texts;
    }

    static void choose(BottomSheet &sheet, const QString &row) {
        for (ListRow *r : sheet.findChildren<ListRow *>()) {
            if (r->text() == row) {
                // Returns right after the click, so the list of rows is not touched again once the
                // click has acted on the sheet.
                r->click();
                return;
            }
        }
        ADD_FAILURE() << "no row " << row.toStdString();
    }

    // A picker that answers with the given paths and records what it was asked.
    FilePicker picker(QStringList paths) {
        // The paths are copied into the picker, so the caller's list need not live on, while the
        // fixture is held by pointer and must outlive the menu.
        return [this, paths](QWidget &, bool media) -> QCoro::Task<QStringList> {
            pickedMedia.append(media);
            co_return paths;
        };
    }

    // Downloads through bob's own service, so the result is what reached the peer and not alice's
    // source. The message must carry media, since it is dereferenced unchecked.
    [[nodiscard]] QByteArray fetched(const ChatsModel::Message &m) {
        return runSync(bob->media().fetch(*m->content->media()));
    }
    [[nodiscard]] static QString album(const ChatsModel::Message &m) {
        const Json &extra = m->content->extra();
        // An empty string stands for no album. contains() comes first because reading a missing
        // key from a constant JSON object is undefined.
        return extra.contains("album") ? QString::fromStdString(extra["album"].get<std::string>()) : QString();
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
    QList<ChatsModel::Message> received;
    // One entry per picker call, true for the media row, so its length also tells how often the
    // picker was asked.
    QList<bool> pickedMedia;
    QTemporaryDir _files;
};

TEST_F(SendFlow, ThreeDroppedFilesReachThePeerAsAnAlbumAndAFile) {
    const MessageDto question = post(*bob, chatId, QStringLiteral("вопрос"));
    Root &root = rootOf(*alice);
    root.app.activateWindow();
    ChatView &page = openChat(root, chatId);
    // The question reaches alice in its own time. The reply starts inside the loop, while m still
    // refers to the message in the list, and returning true ends the spinning, so it starts once.
    ASSERT_TRUE(spinUntil([&] {
        for (const ChatThread::Message &m : alice->chats().thread(chatId).messages) {
            if (m->id == question.id) {
                page.composing().startReply(m);
                return true;
            }
        }
        return false;
    }));
    page.flush();

    const QString clip = _files.filePath(QStringLiteral("clip.mp4"));
    makeClip(clip, {{1920, 1080}, 1.0, true});
    const QByteArray pdf = QByteArray("%PDF-1.4 notes ").repeated(500);
    // The photo and the clip stand side by side and form an album; the file after them stays out.
    // The peer must get all three in this order.
    dropOn(page, {write(QStringLiteral("photo.png"), encodePicture(patternImage(3000, 2000), "png")), clip,
                  write(QStringLiteral("notes.pdf"), pdf)});

    SendCaptionDialog *dialog = dialogIn(root);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), u"Отправить: 3");
    QApplication::processEvents();
    for (const QChar c : QStringLiteral("смотри")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&dialog->caption(), &press);
    }
    // The dialog's button is disabled during the probe, so Enter has to wait for its end. Then the
    // first Enter compresses and the second sends; the longer limits leave room for real encoding.
    ASSERT_TRUE(spinUntil([&] { return !dialog->probing(); }));
    QTest::keyClick(&dialog->caption(), Qt::Key_Return);
    EXPECT_TRUE(dialog->preparing());
    ASSERT_TRUE(spinUntil([&] { return !dialog->preparing(); }, 60000));
    EXPECT_EQ(dialog->mainButton().text(), u"Отправить");
    QTest::keyClick(&dialog->caption(), Qt::Key_Return);

    ASSERT_TRUE(spinUntil([&] { return received.size() == 3; }, 60000));
    const ChatsModel::Message photo = received[0];
    const ChatsModel::Message video = received[1];
    const ChatsModel::Message notes = received[2];
    EXPECT_EQ(photo->content->kind(), u"photo");
    EXPECT_EQ(photo->content->media()->name, u"photo.jpg");
    EXPECT_EQ(photo->content->media()->mime, u"image/jpeg");
    const QImage picture = QImage::fromData(fetched(photo), "JPEG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(std::max(picture.width(), picture.height()), 2048);
    EXPECT_EQ(photo->content->text(), u"смотри");
    EXPECT_EQ(photo->content->reply(), question.id);

    EXPECT_EQ(video->content->kind(), u"video");
    EXPECT_EQ(video->content->media()->name, u"clip.mp4");
    EXPECT_EQ(video->content->media()->mime, u"video/mp4");
    const QString arrived = _files.filePath(QStringLiteral("arrived.mp4"));
    {
        // The inner block closes the file, so its bytes are all written before ffprobe reads it.
        QFile out(arrived);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(fetched(video));
    }
    const auto stream = streamOf(probeFile(arrived), "video");
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["width"], 1280);
    EXPECT_EQ(stream["height"], 720);
    EXPECT_EQ(video->content->text(), QString());
    EXPECT_FALSE(video->content->reply().has_value());

    // Checked first, since two missing albums would also compare equal.
    EXPECT_FALSE(album(photo).isEmpty());
    EXPECT_EQ(album(photo), album(video));

    EXPECT_EQ(notes->content->kind(), u"file");
    EXPECT_EQ(notes->content->media()->name, u"notes.pdf");
    EXPECT_EQ(fetched(notes), pdf);
    EXPECT_EQ(album(notes), QString());
    EXPECT_EQ(notes->content->text(), QString());
}

TEST_F(SendFlow, PicturesPickedAsFilesGoUnpreparedInNoAlbum) {
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    const QByteArray a = encodePicture(patternImage(200, 100, 1), "png");
    const QByteArray b = encodePicture(patternImage(200, 100, 2), "png");
    // The menu runs detached because it waits for a choice that the test itself makes next.
    startDetached(showAttachMenu(page, page, root.providers, chatId, true, std::nullopt,
                                 picker({write(QStringLiteral("a.png"), a), write(QStringLiteral("b.png"), b)})),
                  QStringLiteral("test"));
    BottomSheet *sheet = sheetIn(root);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(rowsOf(*sheet), (QStringList{QStringLiteral("Фото или видео"), QStringLiteral("Файл"),
                                           QStringLiteral("Файл напрямую")}));
    choose(*sheet, QStringLiteral("Файл"));
    SendCaptionDialog *dialog = dialogIn(root);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(pickedMedia, QList<bool>{false});
    EXPECT_EQ(dialog->title(), u"Отправить: 2");
    EXPECT_FALSE(dialog->albumHintShown());
    QTest::mouseClick(&dialog->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0]->content->kind(), u"file");
    EXPECT_EQ(received[0]->content->media()->mime, u"image/png");
    // The two pictures come from different seeds, so equal bytes prove both that nothing was
    // re-encoded and that the order held.
    EXPECT_EQ(fetched(received[0]), a);
    EXPECT_EQ(fetched(received[1]), b);
    EXPECT_EQ(album(received[0]), QString());
    EXPECT_EQ(album(received[1]), QString());
}

TEST_F(SendFlow, WithoutPhotoRightsTheMenuOffersOnlyFiles) {
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    startDetached(showAttachMenu(page, page, root.providers, chatId, false, std::nullopt, picker({})),
                  QStringLiteral("test"));
    BottomSheet *sheet = sheetIn(root);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(rowsOf(*sheet), (QStringList{QStringLiteral("Файл"), QStringLiteral("Файл напрямую")}));
    EXPECT_EQ(sheet->findChildren<ListRow *>().last()->subtitle(),
              u"Любого размера, без сервера: собеседник скачает его прямо с этого устройства");
    sheet->dismiss();
}

TEST_F(SendFlow, ACancelledPickerAndTheDirectShareSendNothing) {
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    // Marks the end of the log so far, so that the later count sees just the requests made after
    // this point.
    const qint64 since = static_cast<qint64>(log().size());
    for (const QString &row : {QStringLiteral("Фото или видео"), QStringLiteral("Файл напрямую")}) {
        startDetached(showAttachMenu(page, page, root.providers, chatId, true, std::nullopt, picker({})),
                      QStringLiteral("test"));
        BottomSheet *sheet = sheetIn(root);
        ASSERT_TRUE(sheet);
        choose(*sheet, row);
        ASSERT_TRUE(spinUntil([&] { return root.app.findChild<BottomSheet *>() == nullptr; }));
    }
    // Something that must not happen cannot be waited for, so a late upload or dialog gets this
    // time to show itself.
    spinFor(300);
    EXPECT_EQ(pickedMedia, QList<bool>{true}) << "only the media row asks the picker";
    EXPECT_EQ(root.app.findChild<SendCaptionDialog *>(), nullptr);
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/media")), 0);
    EXPECT_TRUE(alice->chats().thread(chatId).messages.isEmpty());
}

TEST_F(SendFlow, ADroppedHeicArrivesAsAFile) {
    Root &root = rootOf(*alice);
    root.app.activateWindow();
    ChatView &page = openChat(root, chatId);
    // The length is given because the text starts with zero bytes, where a plain C string would
    // end: 4 + 8 = 12, and the filler makes it 212. The literal is split after \x18 because the f
    // of ftyp is a hex digit and would be read as part of the escape.
    const QByteArray heic = QByteArray("\0\0\0\x18" "ftypheic", 12) + QByteArray(200, 'h');
    dropOn(page, {write(QStringLiteral("shot.heic"), heic)});
    SendCaptionDialog *dialog = dialogIn(root);
    ASSERT_TRUE(dialog);
    // A drop prepares ordinary pictures as photos, but HEIC stays a file, so it needs one click
    // and arrives byte for byte.
    EXPECT_EQ(dialog->title(), u"Отправить файл");
    QTest::mouseClick(&dialog->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0]->content->kind(), u"file");
    EXPECT_EQ(received[0]->content->media()->mime, u"image/heic");
    EXPECT_EQ(fetched(received[0]), heic);
}

TEST_F(SendFlow, TheShareGateChangesNothingAndAResumeOpensNothing) {
    QWidget child;
    // The gate hands back the very widget it was given, so wrapping adds no layer.
    EXPECT_EQ(IncomingShareGate::wrap(&child), &child);
    Root &root = rootOf(*alice);
    HomeShell &shell = shellOf(root);
    // Counted before the pause and resume, so a widget added by the resume would change the
    // number.
    const qsizetype widgets = shell.findChildren<QWidget *>().size();
    root.providers.lifecycle().setState(Qt::ApplicationInactive);
    root.providers.lifecycle().setState(Qt::ApplicationActive);
    spinFor(200);
    EXPECT_EQ(shell.detail(), nullptr) << "no chat opened";
    EXPECT_EQ(root.app.findChild<SendCaptionDialog *>(), nullptr);
    EXPECT_EQ(root.app.findChild<ModalLayer *>(), nullptr);
    EXPECT_EQ(shell.findChildren<QWidget *>().size(), widgets);
    EXPECT_TRUE(alice->chats().thread(chatId).messages.isEmpty());
}

} // namespace
} // namespace tazu::test
