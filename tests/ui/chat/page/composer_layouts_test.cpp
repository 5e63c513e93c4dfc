// The composer across the switch between the wide and the narrow layout:
// the shell builds the chat page afresh, and a reply, an edit, the typed
// text and files being picked carry on in the new page, in a real window
// against the stand-in server.

#include "chat_page_world.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/state/chats_model.h"
#include "app/ui/chat/composer/send_caption_dialog.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/nav/home_layout.h"
#include "support/run_sync.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

namespace tazu::test {
namespace {

// Window widths on either side of the layout boundary.
struct Switch {
    const char *name;
    int from;
    int to;
};

// Both turns depend on HomeLayout::kWideFrom lying above 600 and at or below 1000; if it moved
// outside that range, the resize would no longer cross the boundary.
const Switch kSwitches[] = {{"wide to narrow", 1000, 600}, {"narrow to wide", 600, 1000}};

class ComposerLayouts : public ChatPageWorld {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_layouts"));
        bob = &ready(slot(), QStringLiteral("bob_layouts"));
        chatId = direct(*alice, *bob);
        // Both threads are opened before anything is sent, because arrived() looks for messages in
        // the thread of whichever client it is given.
        runSync(alice->chats().openThread(chatId));
        runSync(bob->chats().openThread(chatId));
    }

    // The message of `client` in the chat with that text, once it has an id.
    [[nodiscard]] ChatThread::Message arrived(TazuClient &client, const QString &text) {
        // Stays null if nothing matches before the wait ends, so callers check the result. With
        // several matches the last in the thread wins, which is why the tests put the turn's name
        // into their texts.
        ChatThread::Message found;
        EXPECT_TRUE(spinUntil([&] {
            for (const ChatThread::Message &m : client.chats().thread(chatId).messages) {
                // An id of 0 marks a message that has no id yet, and content is absent where a
                // message could not be read, so both are checked before the text is compared.
                if (m->id != 0 && m->content && m->content->text() == text) {
                    found = m;
                }
            }
            return found != nullptr;
        })) << text.toStdString();
        return found;
    }

    // Opens the chat in a window `width` wide.
    ChatView &openAt(int width) {
        Root &root = rootOf(*alice);
        root.app.activateWindow();
        // The width is set before the chat is opened, so the page is built in the starting layout
        // and the later resize is a real switch.
        resize(root, width);
        return openChat(root, chatId);
    }

    // Resizes the window across the boundary; the page the shell shows then, built afresh.
    ChatView &switchTo(const ChatView &before, int width) {
        // Works on the window openAt() made last. The resize may destroy the old page, so "before"
        // is compared by address and not read; callers must not use their reference to it
        // afterwards either.
        Root &root = *roots.back();
        resize(root, width);
        auto *after = qobject_cast<ChatView *>(shellOf(root).detail());
        EXPECT_TRUE(after && after != &before) << "the other layout builds its own page";
        EXPECT_EQ(after->narrow(), width < HomeLayout::kWideFrom);
        after->flush();
        return *after;
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

TEST_F(ComposerLayouts, AReplyAndTheTypedTextGoOnInTheOtherLayout) {
    for (const Switch &turn : kSwitches) {
        SCOPED_TRACE(turn.name);
        const QString name = QString::fromLatin1(turn.name);
        runSync(bob->chats().sendText(chatId, QStringLiteral("вопрос ") + name, std::nullopt));
        const ChatThread::Message asked = arrived(*alice, QStringLiteral("вопрос ") + name);
        ASSERT_TRUE(asked);
        ChatView &before = openAt(turn.from);
        before.composing().startReply(asked);
        typeText(fieldOf(before), QStringLiteral("отв"));
        before.flush();
        const QString banner = before.composer()->bannerTitle();
        // Without this check the comparison after the switch could pass with two empty titles,
        // that is, with no reply at all.
        ASSERT_FALSE(banner.isEmpty());

        ChatView &after = switchTo(before, turn.to);
        EXPECT_EQ(after.composer()->bannerTitle(), banner) << "the reply is still there";
        EXPECT_EQ(fieldOf(after).toPlainText(), u"отв");
        fieldOf(after).setFocus();
        // The text is typed in two halves around the switch: "отв" before it and "ет " plus the
        // name after it give "ответ wide to narrow" in the first turn. This comes out right only
        // if the new page keeps the text and puts the cursor at its end.
        typeText(fieldOf(after), QStringLiteral("ет ") + name);
        after.flush();
        QTest::mouseClick(&after.composer()->sendButton(), Qt::LeftButton);
        const ChatThread::Message got = arrived(*bob, QStringLiteral("ответ ") + name);
        ASSERT_TRUE(got) << "typing goes on where it was";
        // Checked on the receiver's side, so it covers the message as it was sent and not just the
        // banner on the sender's page.
        EXPECT_EQ(got->content->reply(), asked->id) << "the reply went along";
        after.flush();
        EXPECT_EQ(fieldOf(after).toPlainText(), QString());
        EXPECT_FALSE(after.composer()->bannerShown());
        // Drops this turn's window, so the next turn starts with a fresh one at its own width.
        roots.clear();
    }
}

TEST_F(ComposerLayouts, AnEditGoesOnInTheOtherLayoutAndGivesTheDraftBack) {
    for (const Switch &turn : kSwitches) {
        SCOPED_TRACE(turn.name);
        const QString was = QStringLiteral("было ") + QString::fromLatin1(turn.name);
        const QString saved = was + QStringLiteral(", стало");
        runSync(alice->chats().sendText(chatId, was, std::nullopt));
        const ChatThread::Message own = arrived(*alice, was);
        ASSERT_TRUE(own);
        ChatView &before = openAt(turn.from);
        fieldOf(before).setFocus();
        // The draft has to be in the field before the edit starts. startEdit() sets it aside and
        // puts the message's text in its place, so the next typing extends "было wide to narrow"
        // to "было wide to narrow, стало".
        typeText(fieldOf(before), QStringLiteral("черновик"));
        before.composing().startEdit(own);
        typeText(fieldOf(before), QStringLiteral(", стало"));

        ChatView &after = switchTo(before, turn.to);
        EXPECT_EQ(after.composer()->bannerTitle(), u"Редактирование");
        EXPECT_EQ(fieldOf(after).toPlainText(), saved);
        QTest::mouseClick(&after.composer()->sendButton(), Qt::LeftButton);
        EXPECT_TRUE(arrived(*bob, saved)) << "the edit is saved";
        EXPECT_EQ(fieldOf(after).toPlainText(), u"черновик") << "the draft set aside comes back";
        roots.clear();
        // Read from the model once the window is gone, which shows that the draft outlives the
        // page that held it.
        EXPECT_EQ(alice->chats().draft(chatId), u"черновик");
        // The draft is kept per chat and both turns share one chat; left in place, it would
        // already be in the field when the second turn types its own.
        alice->chats().setDraft(chatId, QString());
    }
}

TEST_F(ComposerLayouts, FilesBeingPickedGoOnInTheOtherLayout) {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("заметки.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("заметки");
    file.close();
    QList<ChatsModel::Message> received;
    // The context object of the connection. It is declared after the list, so it is destroyed
    // first and the connection ends before the list it writes to.
    QObject listening;
    QObject::connect(&bob->chats(), &ChatsModel::incoming, &listening,
                     [&received](const ChatsModel::Message &m) { received.append(m); });
    for (const Switch &turn : kSwitches) {
        SCOPED_TRACE(turn.name);
        // Both turns send the same file, so the list is emptied to make a size of 1 mean this
        // turn's message.
        received.clear();
        ChatView &before = openAt(turn.from);
        QTest::mouseClick(&before.composer()->attachButton(), Qt::LeftButton);
        BottomSheet *sheet = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (sheet = roots.back()->app.findChild<BottomSheet *>()) != nullptr; }));
        for (ListRow *row : sheet->findChildren<ListRow *>()) {
            if (row->text() == u"Файл") {
                row->click();
            }
        }
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (dialog = roots.back()->app.findChild<QFileDialog *>()) != nullptr; }));

        // The switch happens while the file dialog is open, so the page that asked for the file is
        // no longer the one on show when the choice is made.
        ChatView &after = switchTo(before, turn.to);
        ASSERT_TRUE(dialog) << "the open dialog belongs to the window";
        dialog->setDirectory(files.path());
        // The dialog writes the chosen name into its field only while the field has no focus.
        if (QWidget *focused = dialog->focusWidget()) {
            focused->clearFocus();
        }
        // QFileDialog declares accept() protected, so the call below goes through QDialog, where
        // it is public; being virtual, it still runs the file dialog's own version.
        dialog->selectFile(path);
        ASSERT_EQ(dialog->selectedFiles(), QStringList{path});
        // QFileDialog::accept checks the choice as the Open button does.
        static_cast<QDialog *>(dialog)->accept();
        SendCaptionDialog *confirm = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            confirm = roots.back()->app.findChild<SendCaptionDialog *>();
            // A send dialog that has already finished may still be found among the window's
            // children, so it does not count.
            return confirm && !confirm->isFinished();
        })) << "the picked file reaches the send dialog";
        QTest::mouseClick(&confirm->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(received[0]->content->media()->name, u"заметки.txt");
        EXPECT_TRUE(after.composerShown());
        roots.clear();
    }
}

} // namespace
} // namespace tazu::test
