// The composer's input against the stand-in server: its keys, mention
// suggestions, letters typed from the feed, pasted pictures and the intake
// of files through a double of the file sender.

#include "chat_page_world.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/data/text_markup.h"
#include "app/state/chats_model.h"
#include "app/ui/chat/composer/mention_suggestions.h"
#include "app/ui/chat/feed/feed_rows.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/home/chat_list_pane.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/root/home_shell.h"
#include "app/ui/root/navigator.h"
#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QLineEdit>
#include <QTest>

namespace tazu::test {
namespace {

// Drives a chat page's composer with hand-made key events, mouse clicks and clipboard contents,
// then checks the field, the mention list, the thread in the model and the recorded file sends. A
// fixture test starts with alice and bob in a direct chat; open() or openGroup() shows a page in
// alice's window, swaps its file sender for one that writes to `sent`, and focuses the field. Key
// events arrive synchronously, so the field can be read at once, while the banner and the
// suggestions are read after page.flush(). What goes through the server is awaited with
// spinUntil().
constexpr qint64 kLocalGroup = 910'001;

// One call of the file sender as the double saw it. Only the names are kept, not the bytes; an
// empty replyTo means the composer handed over no reply.
struct Sent {
    qint64 chatId = 0;
    QStringList names;
    std::optional<qint64> replyTo;
};

// Counts the Escape presses that reach what it watches.
class EscapeSeen final : public QObject {
public:
    int count = 0;

protected:
    // Returning false lets the event go on to its target, so watching changes nothing for the
    // page.
    bool eventFilter(QObject *, QEvent *event) override {
        // Adds 0 or 1. The type test has to stand first: && stops there for other events, and the
        // cast to QKeyEvent is valid only for key events.
        count += event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        return false;
    }
};

// The window under test is alice's; bob is there as the peer and as a mention to suggest.
// GoogleTest builds a new fixture object for each test, so `sent` starts empty every time.
class ChatPageInput : public ChatPageWorld {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_keys"));
        bob = &ready(slot(), QStringLiteral("bob_keys"));
        chatId = direct(*alice, *bob);
    }

    // Shows the chat in alice's window, ready for typing. The window is activated first because a
    // widget gets the keyboard focus only in an active window, and the events are run at the end
    // so that the focus has settled before the page is handed back.
    ChatView &open(qint64 id) {
        Root &root = rootOf(*alice);
        root.app.activateWindow();
        ChatView &page = openChat(root, id);
        // The body has no co_await, and a QCoro task starts running when it is called, so `sent`
        // is filled before the call returns. That is why tests may check `sent` right after
        // intake() or paste() without spinning. The lambda keeps `this`, so the page must not call
        // it after the fixture is gone.
        page.composing().setSendFiles([this](QWidget &, QObject &, Providers &, qint64 chat, QList<IncomingFile> files,
                                 std::optional<qint64> replyTo) -> QCoro::Task<void> {
            Sent one{chat, {}, replyTo};
            for (const IncomingFile &file : files) {
                one.names.append(file.name);
            }
            sent.append(one);
            co_return;
        });
        fieldOf(page).setFocus();
        QApplication::processEvents();
        return page;
    }

    // A group alice only belongs to, with bob in it, straight into the model.
    ChatView &openGroup(bool photos, const QString &role = QStringLiteral("member")) {
        ChatDto chat;
        chat.id = kLocalGroup;
        chat.kind = QStringLiteral("group");
        chat.title = QStringLiteral("Группа");
        chat.memberIds = {idOf(*alice), idOf(*bob)};
        chat.myRole = role;
        chat.policy.photos = photos;
        // Has to come before open(), which names the chat by its id alone.
        alice->chats().onChat(chat);
        return open(kLocalGroup);
    }

    // Builds the event by hand so that a test can set the auto-repeat flag and the typed text
    // apart from the key. sendEvent() delivers it before returning, whether or not the widget has
    // focus, and no release follows.
    static void press(QWidget &widget, Qt::Key key, Qt::KeyboardModifiers mods = {}, bool repeat = false,
                      const QString &text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, mods, text, repeat);
        QApplication::sendEvent(&widget, &event);
    }

    // Posts past the composer, so the field stays empty, and waits for the message to turn up in
    // alice's thread. Returns null if the wait runs out, so callers assert the result before using
    // it.
    ChatThread::Message own(const QString &text) {
        post(*alice, chatId, text);
        ChatThread::Message found;
        spinUntil([&] {
            for (const ChatThread::Message &m : alice->chats().thread(chatId).messages) {
                // An id of 0 is a message not yet confirmed by the server, so it does not count.
                // There is no break: with equal texts the last one wins.
                if (m->content && m->content->text() == text && m->id != 0) {
                    found = m;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Whether the snack bar over the page says that.
    static bool snackSays(ChatView &page, const QString &text) {
        QWidget *bar = SnackBarHost::of(page).current();
        if (!bar) {
            return false;
        }
        // The words are taken from what the bar paints and must match a painted text in full, not
        // in part.
        const QList<DrawnText> texts = recordTexts(*bar);
        const bool said =
            std::ranges::any_of(texts, [&](const DrawnText &drawn) { return drawn.text == text; });
        // Removes the bar so that a later check cannot match an old message. deleteLater() needs
        // the event loop, hence the short spin; asking twice about one message would therefore
        // fail the second time.
        bar->deleteLater();
        spinFor(50);
        return said;
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
    QList<Sent> sent;
};

TEST_F(ChatPageInput, ReturnSendsOnceShiftReturnBreaksAndTheKeypadEnterDoesNotSend) {
    ChatView &page = open(chatId);
    ComposerField &field = fieldOf(page);
    typeText(field, QStringLiteral("раз"));
    press(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field.toPlainText(), u"раз\n") << "Shift+Return adds a line";
    // Carries "\r" as a real Enter key does. The check below asks only for how the text starts, so
    // it holds whether or not the keypad Enter adds a line.
    press(field, Qt::Key_Enter, Qt::KeypadModifier, false, QStringLiteral("\r"));
    EXPECT_TRUE(field.toPlainText().startsWith(u"раз\n")) << "the keypad Enter does not send";
    field.setPlainText(QStringLiteral("два"));
    press(field, Qt::Key_Return);
    EXPECT_EQ(field.toPlainText(), QString()) << "Return sends";
    // The field is empty by now and these presses are marked as repeats, as when Return is kept
    // down after a send.
    for (int i = 0; i < 3; ++i) {
        press(field, Qt::Key_Return, {}, true);
    }
    EXPECT_EQ(field.toPlainText(), QString()) << "held Return adds no line";
    field.setPlainText(QStringLiteral("три"));
    press(field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(field.toPlainText(), QString()) << "Ctrl+Return sends";
    // Two messages: "два" by Return and "три" by Ctrl+Return. "раз" was overwritten in the field
    // and never sent.
    ASSERT_TRUE(spinUntil([&] { return alice->chats().thread(chatId).messages.size() == 2; }));
    // Reaching 2 does not prove that no third is on its way, so the count is taken again after a
    // pause.
    spinFor(200);
    EXPECT_EQ(alice->chats().thread(chatId).messages.size(), 2) << "the repeats sent nothing";
}

TEST_F(ChatPageInput, UpEditsTheLastOwnTextAndEscapeUndoesEditThenReply) {
    ChatView &page = open(chatId);
    const ChatThread::Message mine = own(QStringLiteral("моё"));
    ASSERT_TRUE(mine);
    ComposerField &field = fieldOf(page);
    field.setPlainText(QStringLiteral("черновик"));
    press(field, Qt::Key_Up);
    page.flush();
    EXPECT_FALSE(page.composer()->bannerShown()) << "Up with text moves the caret only";
    field.clear();
    press(field, Qt::Key_Up);
    page.flush();
    EXPECT_EQ(field.toPlainText(), u"моё");
    EXPECT_EQ(page.composer()->bannerTitle(), u"Редактирование");
    press(field, Qt::Key_Escape);
    page.flush();
    EXPECT_FALSE(page.composer()->bannerShown());
    EXPECT_EQ(field.toPlainText(), QString());

    // Now the reply alone is pending, so this Escape has to clear a reply rather than an edit.
    page.composing().startReply(mine);
    page.flush();
    press(field, Qt::Key_Escape);
    page.flush();
    EXPECT_FALSE(page.composer()->bannerShown()) << "Escape took the reply";
    EscapeSeen seen;
    // The filter sits on the page, not on the field, so it sees the key only when the field leaves
    // it unhandled and Qt passes it up to the parents. Installed this late, it misses the two
    // presses before.
    page.installEventFilter(&seen);
    press(field, Qt::Key_Escape);
    EXPECT_EQ(seen.count, 1) << "Escape with neither is passed on to the page";
}

TEST_F(ChatPageInput, UpDoesNothingWhenTheOwnMessagesAreNoText) {
    ChatView &page = open(chatId);
    auto photo = std::make_shared<ChatMessage>(chatId, QStringLiteral("p1"), 1, 99, idOf(*alice),
                                               MessageContent(QStringLiteral("photo")));
    // Put straight into the thread as its only message: Up finds a message of alice's own, but one
    // with no text to edit.
    alice->chats().sharedThread(chatId)->messages.append(photo);
    press(fieldOf(page), Qt::Key_Up);
    page.flush();
    EXPECT_FALSE(page.composer()->bannerShown());
}

TEST_F(ChatPageInput, CtrlOrMetaShiftPWrapsTheSelectionInSpoilerMarks) {
    ChatView &page = open(chatId);
    ComposerField &field = fieldOf(page);
    // Both are tried because Qt on macOS reports Command as ControlModifier and the Control key as
    // MetaModifier.
    for (const Qt::KeyboardModifier mod : {Qt::ControlModifier, Qt::MetaModifier}) {
        field.setPlainText(QStringLiteral("один тайна"));
        QTextCursor cursor = field.textCursor();
        // "один " takes positions 0 to 4, so 5 to 10 selects just "тайна". The marks go around it
        // and the word stays selected, without them.
        cursor.setPosition(5);
        cursor.setPosition(10, QTextCursor::KeepAnchor);
        field.setTextCursor(cursor);
        press(field, Qt::Key_P, mod | Qt::ShiftModifier);
        EXPECT_EQ(field.toPlainText(), u"один ||тайна||");
        EXPECT_EQ(field.textCursor().selectedText(), u"тайна");
    }
    field.setPlainText(QStringLiteral("а"));
    field.moveCursor(QTextCursor::End);
    // With nothing selected both pairs go in at the caret. It stood at 1, after "а", and ends at 1
    // + 2 = 3, between the pairs, ready for the hidden text.
    press(field, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field.toPlainText(), u"а||||");
    EXPECT_EQ(field.textCursor().position(), 3);
}

TEST_F(ChatPageInput, MentionsSuggestOthersAndThePickLeavesTheNameAndASpace) {
    ChatView &page = openGroup(true);
    ComposerField &field = fieldOf(page);
    typeText(field, QStringLiteral("привет @b"));
    page.flush();
    MentionSuggestions &list = page.composer()->mentions();
    ASSERT_EQ(list.users().size(), 1);
    EXPECT_EQ(list.users().first().id, idOf(*bob)) << "never alice herself";
    EXPECT_TRUE(list.isVisibleTo(&page));
    // One user makes the list exactly one row high.
    EXPECT_EQ(list.height(), MentionSuggestions::kRowHeight);
    // rowRect() is in the list's own coordinates, which is what mouseClick() expects.
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.rowRect(0).center());
    // The pick replaces the typed tail "@b" rather than adding to it. The space after the name
    // ends the mention, which is why the list is hidden after the next flush.
    EXPECT_EQ(field.toPlainText(), u"привет @bob_keys ");
    EXPECT_EQ(field.textCursor().position(), field.toPlainText().size());
    page.flush();
    EXPECT_FALSE(list.isVisibleTo(&page));

    typeText(field, QStringLiteral("@zz"));
    page.flush();
    EXPECT_TRUE(list.users().isEmpty()) << "a tail matching nobody";
    // Focus goes before the text is set. A bare "@" in a focused field does suggest people, so an
    // empty list here comes from the missing focus.
    field.clearFocus();
    field.setPlainText(QStringLiteral("@"));
    page.flush();
    EXPECT_TRUE(list.users().isEmpty()) << "none without focus";
}

TEST_F(ChatPageInput, APickedMentionSentWithReturnReachesThePeerAsAMention) {
    ChatView &page = open(chatId);
    ComposerField &field = fieldOf(page);
    typeText(field, QStringLiteral("@b"));
    page.flush();
    MentionSuggestions &list = page.composer()->mentions();
    ASSERT_EQ(list.users().size(), 1);
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.rowRect(0).center());
    press(field, Qt::Key_Return);
    EXPECT_EQ(field.toPlainText(), QString());
    QApplication::processEvents();
    EXPECT_TRUE(field.hasFocus());

    Root &rootB = rootOf(*bob);
    ChatView &pageB = openChat(rootB, chatId);
    // The feed is flushed on each round because its rows are brought up to date only then. The
    // text is parsed with findMentions(), so a name that merely looks right is not enough.
    ASSERT_TRUE(spinUntil([&] {
        pageB.feed().flush();
        const QList<FeedRow> &rows = pageB.feed().rows();
        return !rows.isEmpty() && rows.last().head->content &&
               findMentions(rows.last().head->content->text()).size() == 1;
    })) << "B's bubble carries the mention";
    EXPECT_EQ(findMentions(pageB.feed().rows().last().head->content->text()).first().username, u"bob_keys");
}

TEST_F(ChatPageInput, ADirectChatSuggestsOnlyThePeer) {
    ChatView &page = open(chatId);
    // An empty tail after "@" narrows nothing down, so the list shows everybody the chat can
    // offer: bob alone.
    typeText(fieldOf(page), QStringLiteral("@"));
    page.flush();
    const QList<UserPublic> users = page.composer()->mentions().users();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.first().id, idOf(*bob));
}

TEST_F(ChatPageInput, ALetterTypedInTheFeedLandsInTheComposerButNotWithCtrl) {
    ChatView &page = open(chatId);
    page.feed().setFocus();
    QApplication::processEvents();
    // The event carries the text "c" on purpose, so it must be the Ctrl modifier that keeps the
    // letter out of the composer.
    press(page.feed(), Qt::Key_C, Qt::ControlModifier, false, QStringLiteral("c"));
    EXPECT_EQ(fieldOf(page).toPlainText(), QString());
    // The key code says nothing here, so the feed has to go by the event's text; otherwise letters
    // of other layouts would be lost.
    press(page.feed(), Qt::Key_unknown, {}, false, QStringLiteral("ж"));
    EXPECT_EQ(fieldOf(page).toPlainText(), u"ж");
    QApplication::processEvents();
    EXPECT_TRUE(fieldOf(page).hasFocus());
}

TEST_F(ChatPageInput, AChatComingToTheFrontTakesTheTypingFromTheListsSearch) {
    Root &root = rootOf(*alice);
    // Wide enough for the list and the chat to stand side by side, so the search field could keep
    // the focus.
    resize(root, 1000);
    root.app.activateWindow();
    QLineEdit &search = shellOf(root).list().searchField();
    search.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(search.hasFocus());
    ChatView &page = openChat(root, chatId);
    ASSERT_TRUE(spinUntil([&] { return fieldOf(page).hasFocus(); })) << "not left in the list's search";
    // Typed into whatever holds the focus, as a user's keys would be, not into the field by name.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
    EXPECT_EQ(fieldOf(page).toPlainText(), u"ok");
    EXPECT_EQ(search.text(), QString());

    // A full-window page over it (the viewer, say) and back.
    auto *over = new QLineEdit;
    root.app.navigator().push(over);
    over->setFocus();
    // Waits until the page is really covered. Without this the wait after pop() could succeed on
    // the state from before the push.
    ASSERT_TRUE(spinUntil([&] { return !page.isVisible() && over->hasFocus(); }));
    root.app.navigator().pop();
    ASSERT_TRUE(spinUntil([&] { return page.isVisible() && fieldOf(page).hasFocus(); }));
}

TEST_F(ChatPageInput, IntakeRefusesWhereNoFileMayGoAndSendsTheRest) {
    const auto file = [](const QString &name) {
        IncomingFile f;
        f.name = name;
        f.bytes = QByteArray("x");
        f.size = 1;
        return f;
    };
    ChatView &page = openGroup(false);
    // a.txt alone would pass; b.mp4 counts as a picture, and with photos off it stops both.
    page.composing().intake({file(QStringLiteral("a.txt")), file(QStringLiteral("b.mp4"))});
    EXPECT_TRUE(sent.isEmpty()) << "a video refuses the whole batch";
    EXPECT_TRUE(snackSays(page, QStringLiteral("Фото и видео в этой группе выключены")));
    page.composing().intake({file(QStringLiteral("notes.unknownext"))});
    ASSERT_EQ(sent.size(), 1) << "a file with no picture type passes";
    EXPECT_EQ(sent.first().chatId, kLocalGroup);

    // A copy of the chat with one rule changed, fed back as if the server had sent an update.
    ChatDto silenced = *alice->chats().byId(kLocalGroup);
    silenced.policy.writers = QStringLiteral("admins");
    alice->chats().onChat(silenced);
    // A plain text file, so the photo rule cannot be what refuses it; `sent` still holds only the
    // earlier notes file.
    page.composing().intake({file(QStringLiteral("c.txt"))});
    EXPECT_EQ(sent.size(), 1) << "a member who may not post sends nothing";
    EXPECT_TRUE(snackSays(page, QStringLiteral("Сюда пока нельзя отправить файлы")));
}

TEST_F(ChatPageInput, APastedPictureTakesThePendingReply) {
    ChatView &page = open(chatId);
    const ChatThread::Message mine = own(QStringLiteral("к этому"));
    ASSERT_TRUE(mine);
    page.composing().startReply(mine);
    page.flush();
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QApplication::clipboard()->setImage(image);
    // Sends without a Return press, and the double has recorded it by the time paste() returns.
    fieldOf(page).paste();
    ASSERT_EQ(sent.size(), 1);
    // A picture on the clipboard has no file name, so the composer supplies this one.
    EXPECT_EQ(sent.first().names, QStringList{QStringLiteral("Картинка.png")});
    EXPECT_EQ(sent.first().replyTo, mine->id);
    page.flush();
    EXPECT_FALSE(page.composer()->bannerShown());

    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto *text = new QMimeData;
    text->setText(QStringLiteral("просто текст"));
    QApplication::clipboard()->setMimeData(text);
    fieldOf(page).paste();
    EXPECT_EQ(fieldOf(page).toPlainText(), u"просто текст");
    EXPECT_EQ(sent.size(), 1);
}

// Needs no page or server. "b.MP4" shows that letter case does not matter, and "noext" that a name
// without a dot is no picture.
TEST(ChatPageFileNames, PictureNamesByType) {
    for (const auto &[name, picture] : std::initializer_list<std::pair<QString, bool>>{
             {QStringLiteral("a.png"), true}, {QStringLiteral("b.MP4"), true}, {QStringLiteral("c.pdf"), false},
             {QStringLiteral("noext"), false}}) {
        EXPECT_EQ(ComposerController::pictureName(name), picture) << name.toStdString();
    }
}

} // namespace
} // namespace tazu::test
