// Forwarding between real clients: the copy, its author mark, its file sent
// again, and the refusals of sources and targets.

#include "app/state/chats/chats_world.h"

#include "app/data/chat_message.h"
#include "app/data/message_forwarding.h"
#include "app/media/media_service.h"
#include "app/state/groups_model.h"
#include "support/run_sync.h"
#include "util/detached.h"
#include "util/error.h"

#include <functional>

namespace tazu::test {
namespace {

// Alice stands in the middle with one direct chat to Bob and one to Carol, so a message from one
// chat can be forwarded into the other. Each test calls meet() before it uses the clients or the
// chat ids.
class Forwarding : public ChatsWorld {
protected:
    void meet() {
        alice = &ready(slot(), QStringLiteral("alice"));
        bob = &ready(slot(), QStringLiteral("bobby"));
        carol = &ready(slot(), QStringLiteral("carol"));
        withBob = direct(*alice, *bob);
        withCarol = direct(*alice, *carol);
        // Alice's two threads are opened here because the tests look up sources and copies in
        // them. Carol's own thread is opened by the tests that read it.
        runSync(alice->chats().openThread(withBob));
        runSync(alice->chats().openThread(withCarol));
    }

    // Returns the last message there is once the thread is not empty, so it suits a thread in
    // which one message is expected. Its content may still be missing, and callers wait for that
    // themselves.
    ChatsModel::Message lastAt(TazuClient &client, qint64 chatId) {
        EXPECT_TRUE(spinUntil([&] { return !client.chats().thread(chatId).messages.isEmpty(); }));
        return client.chats().thread(chatId).messages.last();
    }

    // A message of Bob's as Alice has it.
    ChatsModel::Message fromBob(const QString &text) {
        runSync(bob->chats().sendText(withBob, text));
        // The id is read from Bob's thread after his send has finished and is then used to find
        // the same message on Alice's side.
        const qint64 id = bob->chats().thread(withBob).messages.last()->id;
        EXPECT_TRUE(spinUntil([&] { return alice->chats().thread(withBob).byId(id) != nullptr; }));
        return alice->chats().thread(withBob).byId(id);
    }

    // Gives the text of the error. A success gets a text of its own, so it cannot be mistaken for
    // an error without a message.
    static QString refusal(const std::function<void()> &attempt) {
        try {
            attempt();
        } catch (const TazuError &e) {
            return e.message();
        }
        return QStringLiteral("(no refusal)");
    }

    // Borrowed from the fixture's slots and not owned here. They are null, and the chat ids 0,
    // until meet() has run.
    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    TazuClient *carol = nullptr;
    qint64 withBob = 0;
    qint64 withCarol = 0;
};

// The mark is followed over two hops: Bob's message goes to Carol's chat, and that copy goes back
// into Bob's chat. Alice sends both copies, yet the label must name Bob.
TEST_F(Forwarding, ACopyCarriesTheFirstAuthorUnlessHidden) {
    meet();
    runSync(carol->chats().openThread(withCarol));
    const ChatsModel::Message source = fromBob(QStringLiteral("новость"));
    const ChatsModel::Message copy = runSync(alice->chats().forward(source, withCarol));
    EXPECT_EQ(copy->status, MsgStatus::sent);
    // The copy is a message in its own right, with its own client id, and does not share the
    // identity of its source.
    EXPECT_NE(copy->clientId, source->clientId);
    const ChatsModel::Message atCarol = lastAt(*carol, withCarol);
    // The message can be in the thread before its content is ready. The same object is filled in
    // later, so polling the pointer already held is enough.
    ASSERT_TRUE(spinUntil([&] { return atCarol->content.has_value(); }));
    EXPECT_EQ(textOf(atCarol), QStringLiteral("новость"));
    EXPECT_EQ(forwardedLabel(atCarol->content), QStringLiteral("Переслано от bobby"));

    // Sent on again, the mark still names Bob; hidden, it names nobody.
    const ChatsModel::Message again = runSync(alice->chats().forward(copy, withBob));
    EXPECT_EQ(forwardedLabel(again->content), QStringLiteral("Переслано от bobby"));
    // The last argument hides the author. The copy is still labelled as forwarded, but without a
    // name.
    const ChatsModel::Message hidden = runSync(alice->chats().forward(source, withBob, true));
    EXPECT_EQ(forwardedLabel(hidden->content), QStringLiteral("Пересланное сообщение"));
    EXPECT_FALSE(hidden->content->reply().has_value());
}

TEST_F(Forwarding, MediaIsSentAgainUnderANewFile) {
    meet();
    // The bytes are kept, so what Carol downloads at the end can be compared with what Bob sent.
    const QByteArray bytes = QByteArray("картинка").repeated(50);
    ChatsModel::MediaSend options;
    options.caption = QStringLiteral("смотри");
    options.width = 10;
    options.height = 20;
    // An album id is set on the source so that its absence from the copy proves something.
    options.extra = Json{{"album", "0b7f0f0e-3d6a-4b53-8f6e-4d3c2b1a0f9e"}};
    const ChatsModel::Message source = runSync(
        bob->chats().sendMedia(withBob, bytes, QStringLiteral("image/jpeg"), QStringLiteral("photo"), options));
    ASSERT_EQ(source->status, MsgStatus::sent);
    ASSERT_TRUE(spinUntil([&] { return alice->chats().thread(withBob).byId(source->id) != nullptr; }));
    // Alice's own object is forwarded, not the one from Bob's client.
    const ChatsModel::Message atAlice = alice->chats().thread(withBob).byId(source->id);

    const ChatsModel::Message copy = runSync(alice->chats().forward(atAlice, withCarol));
    ASSERT_EQ(copy->status, MsgStatus::sent) << copy->error.value_or(QString()).toStdString();
    const MediaRef ref = *copy->media();
    // The reference names the chat its file belongs to, so a copy for Carol needs a new file under
    // her chat. Caption, size and kind come along from the source.
    EXPECT_NE(ref.id, source->media()->id);
    EXPECT_EQ(ref.chat, withCarol);
    EXPECT_EQ(ref.w, 10);
    EXPECT_EQ(ref.h, 20);
    EXPECT_EQ(copy->content->kind(), QStringLiteral("photo"));
    EXPECT_EQ(textOf(copy), QStringLiteral("смотри"));
    EXPECT_FALSE(copy->content->extra().contains("album")) << "an album belongs to its own sending";
    runSync(carol->chats().openThread(withCarol));
    const ChatsModel::Message atCarol = lastAt(*carol, withCarol);
    ASSERT_TRUE(spinUntil([&] { return atCarol->content.has_value(); }));
    // Carol is not in Bob's chat with Alice. That she can fetch the same bytes shows that the new
    // file was really uploaded for her chat.
    EXPECT_EQ(runSync(carol->media().fetch(*atCarol->media())), bytes);
}

// The order in time is the point: the forward starts and waits for the file, Bob deletes the
// message meanwhile, and the forward must notice this before it sends.
TEST_F(Forwarding, ASourceDeletedWhileItsFileIsFetchedIsNotSent) {
    meet();
    const ChatsModel::Message source = runSync(bob->chats().sendMedia(
        withBob, QByteArray("doc"), QStringLiteral("text/plain"), QStringLiteral("file"), {}));
    ASSERT_TRUE(spinUntil([&] { return alice->chats().thread(withBob).byId(source->id) != nullptr; }));
    const ChatsModel::Message atAlice = alice->chats().thread(withBob).byId(source->id);
    // Holds back one media download for 800 ms, which opens the gap in which the deletion takes
    // place.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/api/media/*"}, {"ms", 800}, {"count", 1}});
    // The file itself stays, so only the deleted message can stop the copy.
    control(QStringLiteral("/control/fail"), Json{{"method", "DELETE"},
                                                  {"path", "/api/media/*"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "server_error"},
                                                  {"message", "Сервер не ответил"}});
    QString error;
    bool done = false;
    // Started without waiting, because the test must go on and delete the message while the
    // forward is still running. The lambda captures nothing and takes everything as parameters:
    // those live in the coroutine's frame, while the lambda object itself is gone after this
    // statement.
    startDetached(
        [](ChatsModel &chats, ChatsModel::Message m, qint64 to, QString *out, bool *finished) -> QCoro::Task<void> {
            try {
                co_await chats.forward(m, to);
            } catch (const TazuError &e) {
                *out = e.message();
            }
            *finished = true;
        }(alice->chats(), atAlice, withCarol, &error, &done),
        QStringLiteral("test"));
    // Time for the download to begin, with some 600 ms of its delay left for the deletion.
    spinFor(200);
    runSync(bob->chats().deleteMessage(source));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(error, QStringLiteral("Исходное сообщение уже удалено"));
    // Not even a failed message may remain in the target chat.
    EXPECT_TRUE(alice->chats().thread(withCarol).messages.isEmpty());
}

// First one source of each kind is prepared, then two groups with the same policy, and the table
// at the end pairs them. The cases with an empty text must succeed and keep the refusals from
// being broader than meant.
TEST_F(Forwarding, RefusalsOfSourcesAndTargets) {
    meet();
    const ChatsModel::Message text = fromBob(QStringLiteral("текст"));
    const ChatsModel::Message call = runSync(alice->chats().sendCallRecord(withBob, 12, QStringLiteral("ended"), false));
    const ChatsModel::Message note = runSync(alice->chats().sendSystem(withBob, QStringLiteral("заметка")));
    // Built by hand with the failed status and not placed in a thread. Its content is plain text,
    // which could otherwise be forwarded, so the missing delivery is the reason for the refusal.
    auto unsent = std::make_shared<ChatMessage>(withBob, QStringLiteral("x"), 0, 0, idOf(*alice),
                                                MessageContent::text(QStringLiteral("не ушло")), false, std::nullopt,
                                                MsgStatus::failed);
    const MediaRef sticker =
        runSync(alice->media().uploadShared(QByteArray("st"), QStringLiteral("image/png"), qint64(8), qint64(8)));
    // Bob sends the sticker and Alice forwards her received copy, so the source is a normal
    // delivered message.
    runSync(bob->chats().sendSticker(withBob, sticker));
    const qint64 stickerId = bob->chats().thread(withBob).messages.last()->id;
    ASSERT_TRUE(spinUntil([&] { return alice->chats().thread(withBob).byId(stickerId) != nullptr; }));
    const ChatsModel::Message stickerMsg = alice->chats().thread(withBob).byId(stickerId);

    // A group of Bob's without stickers, where Alice is a member; and one of hers.
    const qint64 bobsGroup = runSync(bob->groups().create(QStringLiteral("без стикеров"), {alice->me()->user}));
    runSync(bob->groups().configure(bobsGroup, Json{{"policy", Json{{"stickers", false}}}}));
    const qint64 alicesGroup = runSync(alice->groups().create(QStringLiteral("своя"), {bob->me()->user}));
    // Both groups forbid stickers and differ in Alice's role: a member in Bob's, the owner in her
    // own. The same sticker is therefore refused in one and accepted in the other.
    runSync(alice->groups().configure(alicesGroup, Json{{"policy", Json{{"stickers", false}}}}));
    // Bob changed the policy of his group, and Alice's client hears of it later. Forwarding before
    // that would be judged by the old policy.
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<ChatDto> chat = alice->chats().byId(bobsGroup);
        return chat && !chat->policy.stickers;
    }));

    const QString cannot = QStringLiteral("Это сообщение нельзя переслать");
    const struct {
        const char *what;
        ChatsModel::Message message;
        qint64 to;
        QString expected;
    } cases[] = {
        {"a call record", call, withCarol, cannot},
        {"a system note", note, withCarol, cannot},
        {"an unsent message", unsent, withCarol, cannot},
        {"a chat not in the list", text, 999'999, QStringLiteral("Чат больше недоступен")},
        {"a sticker into a member's group that forbids them", stickerMsg, bobsGroup,
         QStringLiteral("Этот вид сообщений выключен в группе")},
        {"text into that group", text, bobsGroup, QString()},
        {"a sticker into the owner's own group", stickerMsg, alicesGroup, QString()},
    };
    for (const auto &c : cases) {
        const QString got = refusal([&] { (void)runSync(alice->chats().forward(c.message, c.to)); });
        // An empty expectation is translated into the text that refusal() gives for a success, so
        // both outcomes are compared in the same way.
        EXPECT_EQ(got, c.expected.isEmpty() ? QStringLiteral("(no refusal)") : c.expected) << c.what;
    }
}

} // namespace
} // namespace tazu::test
