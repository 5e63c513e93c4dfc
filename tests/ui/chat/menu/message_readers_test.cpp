// Who read my message: the server's answer read strictly, and the dialog in
// a group of three against the stand-in server.

#include "message_menu_world.h"

#include "app/state/groups_model.h"
#include "app/ui/chat/menu/message_readers.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/text_label.h"
#include "protocol/j.h"
#include "support/run_sync.h"
#include "util/detached.h"
#include "util/error.h"

#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace tazu::test {
namespace {

// A missing list and an empty one both mean nobody has read the message, and a missing or null
// time means the time is unknown. Anything of the wrong type refuses the whole answer, even when
// other entries are good.
TEST(MessageReadersAnswerTest, TheAnswerIsReadStrictlyAndNeverInPart) {
    struct Case {
        const char *answer;
        std::optional<QList<MessageReader>> readers; // none: refused
    };
    // In the case with users 3 and 4 the first entry is valid, but the number 5 as the second name
    // still makes the whole answer throw. 1e300 is a number, yet it fits no 64-bit time. The name
    // with tags has to come back unchanged, as plain characters.
    const QList<Case> cases = {
        {R"({})", QList<MessageReader>{}},
        {R"({"readers":[]})", QList<MessageReader>{}},
        {R"({"readers":[{"userId":3,"name":"Боб","at":1700000000000},{"userId":4,"name":"<b>Ка</b>"}]})",
         QList<MessageReader>{{3, QStringLiteral("Боб"), 1700000000000}, {4, QStringLiteral("<b>Ка</b>"), std::nullopt}}},
        {R"({"readers":[{"userId":3,"name":"Боб","at":null}]})",
         QList<MessageReader>{{3, QStringLiteral("Боб"), std::nullopt}}},
        {R"({"readers":[{"userId":3,"name":"Боб"},{"userId":4,"name":5}]})", std::nullopt},
        {R"({"readers":[{"userId":3,"name":"Боб","at":"вчера"}]})", std::nullopt},
        {R"({"readers":[{"userId":3,"name":"Боб","at":1e300}]})", std::nullopt},
        {R"({"readers":[{"userId":"3","name":"Боб"}]})", std::nullopt},
        {R"({"readers":{"userId":3}})", std::nullopt},
        {R"({"readers":[5]})", std::nullopt},
    };
    for (const Case &c : cases) {
        const J answer = J::decode(QByteArray(c.answer));
        if (c.readers) {
            EXPECT_EQ(readMessageReaders(answer), *c.readers) << c.answer;
        } else {
            EXPECT_THROW((void)readMessageReaders(answer), FormatError) << c.answer;
        }
    }
}

// Alice writes to a group with Bob and Carol, and the tests let some of the others read it before
// opening the dialog on her side.
class MessageReadersLive : public MessageMenuWorld {
protected:
    void SetUp() override {
        MessageMenuWorld::SetUp();
        meet();
        carol = &ready(slot(), QStringLiteral("carol_menu"));
        group = runSync(alice->groups().create(QStringLiteral("Трое"), {bob->me()->user, carol->me()->user}));
        // read() opens the group in Bob's and Carol's clients, so both must have learned of it
        // before a test starts.
        ASSERT_TRUE(spinUntil([&] { return bob->chats().byId(group) && carol->chats().byId(group); }));
        runSync(alice->chats().sendText(group, QStringLiteral("кто прочёл?")));
        message = alice->chats().thread(group).messages.last();
        // The id becomes part of the request path that readersRequests() counts, so it must be
        // known by now.
        ASSERT_NE(message->id, 0);
        root = &rootOf(*alice);
    }

    // The dialog's task is started without waiting for it, since the test has to go on while the
    // dialog is up. The wait ends once loading is over, so the caller sees the state empty, list
    // or failed; after a timeout it may get null or a view still loading.
    MessageReaders *open(const ChatThread::Message &m) {
        startDetached(showMessageReaders(&root->app, root->providers, m), QStringLiteral("test"));
        MessageReaders *view = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            view = root->app.findChild<MessageReaders *>();
            return view && view->state() != MessageReaders::State::loading;
        }));
        return view;
    }

    // Waits until the dialog object is gone, not merely finished. Otherwise the next open() could
    // find the old view through findChild() and report its old state. With no dialog open this
    // does nothing.
    void close() {
        if (Dialog *dialog = root->app.findChild<Dialog *>()) {
            dialog->finish(0);
        }
        (void)spinUntil([&] { return root->app.findChild<Dialog *>() == nullptr; });
    }

    // Widgets added to a shown layout appear on a queued call, so the check waits for it.
    static bool shows(QWidget &place, const QString &text) {
        // The text must match in full. Visibility is judged relative to the given place, so a
        // label hidden inside it does not count, while the state of the widgets above it plays no
        // part.
        return spinUntil([&] {
            const QList<TextLabel *> labels = place.findChildren<TextLabel *>();
            return std::ranges::any_of(
                labels, [&](TextLabel *label) { return label->text() == text && label->isVisibleTo(&place); });
        });
    }

    // Works on the current value of group, so a test that makes its own group must store it there
    // first.
    void read(TazuClient &reader) {
        runSync(reader.chats().openThread(group));
        runSync(reader.chats().markRead(group));
    }

    // Counts the requests for exactly this group and message that were logged after the mark.
    [[nodiscard]] qint64 readersRequests(qint64 since) {
        return count(log(since), QStringLiteral("GET"),
                      QStringLiteral("/api/chats/%1/messages/%2/readers").arg(group).arg(message->id));
    }

    TazuClient *carol = nullptr;
    // A test may replace group and message; read() and readersRequests() follow the new values, so
    // both have to be changed together.
    qint64 group = 0;
    ChatThread::Message message;
    Root *root = nullptr;
};

TEST_F(MessageReadersLive, UnreadFirstThenTheReaderWithTheTimeOfTheRead) {
    MessageReaders *view = open(message);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->state(), MessageReaders::State::empty);
    Dialog *dialog = root->app.findChild<Dialog *>();
    EXPECT_TRUE(shows(*dialog, QStringLiteral("Прочитали сообщение")));
    EXPECT_TRUE(shows(*view, QStringLiteral("Сообщение пока не прочитано")));
    // The open view keeps the answer it was given, so the dialog is closed and opened again to ask
    // after Bob's read.
    close();

    // Taken before the read, as the reference for the time the server reports.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    read(*bob);
    view = open(message);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->state(), MessageReaders::State::list);
    ASSERT_EQ(view->readers().size(), 1) << "Carol has not read it";
    const MessageReader &reader = view->readers().first();
    EXPECT_EQ(reader.userId, idOf(*bob));
    ASSERT_TRUE(reader.at.has_value());
    // Millisecond times of this size are exact in a double, so the conversion loses nothing. The
    // 10 seconds leave room for a slow run.
    EXPECT_NEAR(double(*reader.at), double(before), 10000.0);
    EXPECT_TRUE(shows(*view, QStringLiteral("bob_menu")));
    // Built from the reported time rather than from the clock, so the label is compared to the
    // second without a race.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(*reader.at).toString(QStringLiteral("dd.MM.yyyy, HH:mm:ss"));
    EXPECT_TRUE(shows(*view, QStringLiteral("Прочитано ") + stamp)) << "local time of Moscow under TZ";
}

TEST_F(MessageReadersLive, AFailureOffersARetryThatAsksOnceMore) {
    // With a reader in place the retry must end in the state list; an empty answer could not be
    // told from a list that was lost.
    read(*bob);
    // The count of 1 makes only the first matching request fail, so the retry reaches the normal
    // answer.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                  {"path", "/api/chats/*/messages/*/readers"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "server_error"},
                                                  {"message", "Сервер устал"}});
    // Marked before the dialog opens, so both counts below start from the same point: 1 after the
    // failure, 2 after the click.
    const qint64 since = lastSeq();
    MessageReaders *view = open(message);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->state(), MessageReaders::State::failed);
    EXPECT_EQ(view->failure(), u"Сервер устал");
    // Exactly one request: the view does not ask again by itself before the button is pressed.
    EXPECT_EQ(readersRequests(since), 1);
    ASSERT_NE(view->retryButton(), nullptr);
    QTest::mouseClick(view->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return view->state() == MessageReaders::State::list; }));
    EXPECT_EQ(readersRequests(since), 2);
}

TEST_F(MessageReadersLive, ADirectChatHasItsOwnTitle) {
    runSync(alice->chats().sendText(chatId, QStringLiteral("лично")));
    // Only the title matters here, so the returned view is ignored, but the call still waits until
    // the dialog is there.
    open(alice->chats().thread(chatId).messages.last());
    Dialog *dialog = root->app.findChild<Dialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(shows(*dialog, QStringLiteral("Прочтение сообщения")));
}

TEST_F(MessageReadersLive, ManyReadersScrollInsideADialogThatStaysInTheWindow) {
    // The low window makes the cap bite: at a height of 420 the list may take int(420 * 0.55) =
    // 231 px, less than five readers need.
    resize(*root, 1000, 420);
    // Bob and Carol plus three new clients make five readers. Alice is the sender and is not among
    // them.
    QList<TazuClient *> readers{bob, carol};
    QList<UserPublic> members{bob->me()->user, carol->me()->user};
    for (int i = 0; i < 3; ++i) {
        readers.append(&ready(slot(), QStringLiteral("reader_%1").arg(i)));
        members.append(readers.last()->me()->user);
    }
    // Replaces the group of SetUp(), so that read() below marks this one.
    group = runSync(alice->groups().create(QStringLiteral("Пятеро"), members));
    for (TazuClient *reader : readers) {
        ASSERT_TRUE(spinUntil([&] { return reader->chats().byId(group).has_value(); }));
    }
    runSync(alice->chats().sendText(group, QStringLiteral("все здесь?")));
    message = alice->chats().thread(group).messages.last();
    for (TazuClient *reader : readers) {
        read(*reader);
    }
    MessageReaders *view = open(message);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->state(), MessageReaders::State::list);
    EXPECT_EQ(view->readers().size(), 5);
    auto *scroll = qobject_cast<QScrollArea *>(view->listArea());
    ASSERT_NE(scroll, nullptr);
    // The list is laid out in a later turn of the event loop.
    ASSERT_TRUE(spinUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; })) << "the list scrolls";
    EXPECT_LE(scroll->height(), int(root->app.height() * 0.55));
    Dialog *dialog = root->app.findChild<Dialog *>();
    // Gives the dialog time to settle at its final size before its geometry is read.
    spinFor(400);
    // geometry() is given in the coordinates of the panel's parent, so the comparison relies on
    // that parent starting at the window's top left corner.
    EXPECT_TRUE(root->app.rect().contains(dialog->panel()->geometry())) << "the dialog stays in the window";
}

} // namespace
} // namespace tazu::test
