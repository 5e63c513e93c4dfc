// Sending through the chats model between real clients: delivery with the
// server's echo, edits, deletes with the vanish, deletes that overtake a
// delivery, media and stickers.

#include "app/state/chats/chats_world.h"

#include "app/data/chat_message.h"
#include "app/media/media_service.h"
#include "app/state/e2e_model.h"
#include "app/state/stickers_model.h"
#include "protocol/api_error.h"
#include "support/run_sync.h"
#include "util/detached.h"

namespace tazu::test {
namespace {

// Each test drives two real clients in one direct chat. Usually meet() signs both in, sets chatId
// and starts collecting Bob's arrivals; tests that need other timings or another setup fill the
// fields themselves and leave received empty. A ChatsModel::Message is a shared handle: a test
// keeps it and sees later changes through it, such as a new status, an edit or a reaction, even
// after the message has left its thread.
class Sending : public ChatsWorld {
protected:
    // Alice and Bob with their direct chat open on both sides.
    void meet() {
        alice = &ready(slot(), QStringLiteral("alice"));
        // Bob takes the second slot, and the test that restarts him reaches for _slots[1], so the
        // order of these two lines matters.
        bob = &ready(slot(), QStringLiteral("bobby"));
        chatId = direct(*alice, *bob);
        runSync(alice->chats().openThread(chatId));
        runSync(bob->chats().openThread(chatId));
        // Connected after both threads are open, so received holds just what is announced to Bob
        // from then on, and tests can compare its size with the number of messages sent.
        QObject::connect(&bob->chats(), &ChatsModel::incoming,
                         [this](const ChatsModel::Message &m) { received.append(m); });
    }

    ChatThread &aliceThread() { return alice->chats().thread(chatId); }
    ChatThread &bobThread() { return bob->chats().thread(chatId); }

    // Waits until Bob's thread holds the message of that id.
    ChatsModel::Message atBob(qint64 id) {
        // A timeout records a failure but does not end the test, and the handle returned is then
        // null.
        EXPECT_TRUE(spinUntil([&] { return bobThread().byId(id) != nullptr; }));
        return bobThread().byId(id);
    }

    ChatsModel::Message sendText(const QString &text) {
        // runSync returns when the send has ended, so the last message of the thread is the one
        // just sent. A failed delivery does not throw here; it shows in the status, which callers
        // check where it matters.
        runSync(alice->chats().sendText(chatId, text));
        EXPECT_FALSE(aliceThread().messages.isEmpty());
        return aliceThread().messages.last();
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
    QList<ChatsModel::Message> received;
};

TEST_F(Sending, TextReachesThePeerAndTheOwnCopyBecomesSentOnce) {
    meet();
    const ChatsModel::Message mine = sendText(QStringLiteral("  привет  "));
    EXPECT_EQ(mine->status, MsgStatus::sent);
    // The id is 0 until the server has accepted the post, so a positive one proves the answer was
    // taken over into the local copy.
    EXPECT_GT(mine->id, 0);
    EXPECT_TRUE(mine->key.has_value());
    // The text is trimmed before it is sealed: two spaces on either side went in, and both Alice's
    // copy and Bob's hold the bare word.
    EXPECT_EQ(textOf(mine), QStringLiteral("привет"));
    EXPECT_EQ(mine->senderId, idOf(*alice));

    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first()->id, mine->id);
    EXPECT_EQ(textOf(received.first()), QStringLiteral("привет"));
    // The server's echo to Alice's own device merges into her copy.
    spinFor(300);
    EXPECT_EQ(aliceThread().messages.size(), 1);
    EXPECT_EQ(alice->chats().byId(chatId)->lastMessage->id, mine->id);
    EXPECT_EQ(alice->chats().preview(chatId), QStringLiteral("привет"));

    // Counting starts after the pause above, so late changes from the first message do not disturb
    // it. Text of nothing but white space trims to nothing: no message is added and no change is
    // announced.
    int changes = 0;
    QObject::connect(&alice->chats(), &ChatsModel::changed, [&] { ++changes; });
    runSync(alice->chats().sendText(chatId, QStringLiteral(" \n\t ")));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(aliceThread().messages.size(), 1);
}

TEST_F(Sending, EditReplacesTheTextEverywhereAndClearsReactions) {
    meet();
    const ChatsModel::Message mine = sendText(QStringLiteral("черновик"));
    const ChatsModel::Message theirs = atBob(mine->id);
    runSync(bob->chats().react(theirs, QStringLiteral("👍")));
    // Alice must have seen the reaction before she edits. Otherwise the empty reactions below
    // could simply mean that it had not arrived yet.
    ASSERT_TRUE(spinUntil([&] { return mine->reactions.contains(idOf(*bob)); }));

    runSync(alice->chats().editText(mine, QStringLiteral("  итог ")));
    EXPECT_EQ(textOf(mine), QStringLiteral("итог"));
    EXPECT_TRUE(mine->reactions.isEmpty());
    EXPECT_TRUE(mine->editedAt.has_value());
    // Only the text is waited for. The reactions and the edit time are then read at once, so the
    // edit has to bring all three changes together.
    ASSERT_TRUE(spinUntil([&] { return textOf(theirs) == QStringLiteral("итог"); }));
    EXPECT_TRUE(theirs->reactions.isEmpty());
    EXPECT_TRUE(theirs->editedAt.has_value());
}

TEST_F(Sending, AnEditEndsTheTypingOfItsSender) {
    // Bob's indicators last far longer than the test: only the edit may end one.
    ClientTimings slowTyping = fastTimings();
    slowTyping.typing.expiry = std::chrono::minutes(1);
    alice = &ready(slot(), QStringLiteral("alice"));
    // Only Bob gets the long expiry, as it is the receiving side that shows the indicator and lets
    // it run out.
    bob = &ready(slot(), QStringLiteral("bobby"), slowTyping);
    chatId = direct(*alice, *bob);
    runSync(bob->chats().openThread(chatId));
    const ChatsModel::Message mine = sendText(QStringLiteral("черновик"));
    const ChatsModel::Message theirs = atBob(mine->id);
    // Typing starts after Bob has the first message, so the arrival of that message cannot be what
    // ends the indicator.
    alice->chats().sendTyping(chatId);
    ASSERT_TRUE(spinUntil([&] { return bob->chats().typingIn(chatId).has_value(); }));

    runSync(alice->chats().editText(mine, QStringLiteral("итог")));
    ASSERT_TRUE(spinUntil([&] { return textOf(theirs) == QStringLiteral("итог"); }));
    EXPECT_FALSE(bob->chats().typingIn(chatId)) << "what was typed has come";
}

TEST_F(Sending, DeleteVanishesOnBothSidesAfterTheDelay) {
    meet();
    const ChatsModel::Message mine = sendText(QStringLiteral("лишнее"));
    const ChatsModel::Message theirs = atBob(mine->id);
    // The delete works in two stages. When the call returns, the message is marked deleted and
    // vanishing but keeps its content and its place in the thread; the removal follows after a
    // delay, on each side by itself.
    runSync(alice->chats().deleteMessage(mine));
    EXPECT_TRUE(mine->deleted);
    EXPECT_TRUE(mine->vanishing);
    EXPECT_TRUE(mine->content.has_value()) << "the bubble stays while it vanishes";
    ASSERT_TRUE(spinUntil([&] { return theirs->vanishing; }));
    ASSERT_TRUE(spinUntil([&] { return aliceThread().messages.isEmpty() && bobThread().messages.isEmpty(); }, 3000));
    // The threads have let go of the message, but the handles keep it alive, so the test can see
    // that its content was dropped as well.
    EXPECT_FALSE(mine->content.has_value());
    EXPECT_FALSE(theirs->content.has_value());
}

TEST_F(Sending, AFailedServerDeleteLeavesTheMessageAsItWas) {
    meet();
    const ChatsModel::Message mine = sendText(QStringLiteral("останется"));
    // Fails one matching request and then lets others through; the asterisks take the place of the
    // chat id and the message id.
    control(QStringLiteral("/control/fail"), Json{{"method", "DELETE"},
                                                  {"path", "/api/chats/*/messages/*"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "server_error"},
                                                  {"message", "Сервер не ответил"}});
    // A failed delete is thrown to the caller, unlike a failed send, which returns normally and
    // leaves its error in the message.
    EXPECT_THROW(runSync(alice->chats().deleteMessage(mine)), ApiError);
    EXPECT_FALSE(mine->deleted);
    EXPECT_FALSE(mine->vanishing);
    EXPECT_EQ(aliceThread().messages.size(), 1);
}

// The user deletes a file message while its upload is held: the message is
// never posted and its uploaded file is removed again.
TEST_F(Sending, DeleteDuringTheUploadDeliversNothing) {
    meet();
    // Holding the upload for 1200 ms leaves time to see the message appear, see its upload begin
    // and delete it before the server answers. It has to be set before the send starts.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "POST"}, {"path", "/api/media"}, {"ms", 1200}, {"count", 1}});
    // The length of the log serves as a mark: log(since) leaves out what was recorded before this
    // point.
    const qint64 since = log().size();
    ChatsModel::MediaSend options;
    options.name = QStringLiteral("a.txt");
    // Started detached, because runSync would return only after the held upload had ended, with no
    // moment left to delete in.
    startDetached(alice->chats().sendMedia(chatId, QByteArray("secret"), QStringLiteral("text/plain"),
                                           QStringLiteral("file"), options),
                  QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return aliceThread().messages.size() == 1; }));
    // The handle is taken now, as the thread will be empty once the message is deleted.
    const ChatsModel::Message mine = aliceThread().messages.first();
    // Deleted before its upload began, the message would upload nothing.
    ASSERT_TRUE(spinUntil([&] { return mine->upload.has_value(); }));
    runSync(alice->chats().deleteMessage(mine));
    const auto mediaDeletes = [](const Json &entries) {
        int n = 0;
        for (const Json &entry : entries) {
            // Adds one when both conditions hold. The test does not know the id of the uploaded
            // file, so it matches the start of the path: /api/media/7 counts, while /api/media
            // without the last slash does not.
            n += entry.value("method", std::string()) == "DELETE" &&
                 entry.value("path", std::string()).rfind("/api/media/", 0) == 0;
        }
        return n;
    };
    // The held upload ends in the removal of its file; a post of the
    // message would come with that ending, so a moment more shows it.
    ASSERT_TRUE(spinUntil([&] { return mediaDeletes(log(since)) > 0; }, 30000));
    spinFor(300);
    EXPECT_TRUE(aliceThread().messages.isEmpty());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(bobThread().messages.isEmpty());
    const Json entries = log(since);
    EXPECT_EQ(count(entries, QStringLiteral("POST"), QStringLiteral("/api/chats/%1/messages").arg(chatId)), 0);
    // One upload did reach the server, so the empty threads come from the delete and not from a
    // send that never began; the single removal then pairs with that upload.
    EXPECT_EQ(count(entries, QStringLiteral("POST"), QStringLiteral("/api/media")), 1);
    EXPECT_EQ(mediaDeletes(entries), 1);
}

// The post is already on its way when the user deletes: the server copy is
// taken back at once and neither side keeps the message.
TEST_F(Sending, DeleteWhileThePostIsHeldTakesTheServerCopyBack) {
    meet();
    // This time the post of the message itself is held, so the server may have the message while
    // Alice still has no id for it.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "POST"}, {"path", "/api/chats/*/messages"}, {"ms", 800}, {"count", 1}});
    startDetached(alice->chats().sendText(chatId, QStringLiteral("передумала")), QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return aliceThread().messages.size() == 1; }));
    const ChatsModel::Message mine = aliceThread().messages.first();
    // 300 ms is enough for the post to leave and well short of its 800 ms hold, so the id must
    // still be 0 when the delete begins.
    spinFor(300);
    ASSERT_EQ(mine->id, 0);
    // There is no server id to delete by yet, so the request to the server can only follow once
    // the post has been answered. The next wait watches for that moment through the handle.
    runSync(alice->chats().deleteMessage(mine));
    ASSERT_TRUE(spinUntil([&] { return mine->id != 0; }, 4000));
    // Leaves time for the server's delete and for its news to reach Bob before both threads are
    // checked.
    spinFor(1500);
    EXPECT_TRUE(aliceThread().messages.isEmpty());
    EXPECT_TRUE(bobThread().messages.isEmpty());
    const Json entries = log();
    // The path needs the id that came with the late answer. Exactly one delete is expected: none
    // would leave the copy on the server, two would mean it was taken back twice.
    EXPECT_EQ(count(entries, QStringLiteral("DELETE"), QStringLiteral("/api/chats/%1/messages/%2").arg(chatId).arg(mine->id)),
              1);
    // Reloading shows nothing either: the server holds only a tombstone.
    close(*_slots[1]);
    TazuClient &again = open(*_slots[1], true);
    // Opening the thread waits for the keys and the chat list; without that, an empty thread could
    // just mean that nothing was loaded yet.
    ASSERT_TRUE(spinUntil([&] { return again.e2e().ready() && again.chats().loaded(); }));
    runSync(again.chats().openThread(chatId));
    EXPECT_TRUE(again.chats().thread(chatId).messages.isEmpty());
}

TEST_F(Sending, MediaIsUploadedSentAndFetchedByThePeer) {
    meet();
    const QByteArray bytes = QByteArray("файл для боба").repeated(100);
    ChatsModel::MediaSend options;
    options.caption = QStringLiteral("  подпись  ");
    options.name = QStringLiteral("note.txt");
    const ChatsModel::Message mine =
        runSync(alice->chats().sendMedia(chatId, bytes, QStringLiteral("text/plain"), QStringLiteral("file"), options));
    // The send does not throw when delivery fails, so the error stored in the message is printed
    // to explain a failure here.
    ASSERT_EQ(mine->status, MsgStatus::sent) << mine->error.value_or(QString()).toStdString();
    // The raw bytes and the progress serve only while the file is going up; a sent message keeps
    // just the reference to the file.
    EXPECT_FALSE(mine->bytes.has_value());
    EXPECT_FALSE(mine->progress.has_value());
    const std::optional<MediaRef> ref = mine->media();
    ASSERT_TRUE(ref.has_value());
    EXPECT_FALSE(ref->id.isEmpty());
    EXPECT_EQ(ref->chat, chatId);
    EXPECT_EQ(ref->name, QStringLiteral("note.txt"));
    EXPECT_EQ(textOf(mine), QStringLiteral("подпись"));

    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    const std::optional<MediaRef> theirs = received.first()->media();
    ASSERT_TRUE(theirs.has_value());
    // Bob fetches with nothing but the reference from the message, so it must carry all that is
    // needed to get back the exact bytes Alice passed in.
    EXPECT_EQ(runSync(bob->media().fetch(*theirs)), bytes);
}

// A sticker is a shared file: deleting one message that shows it must not
// delete the picture for every other message and every sticker list.
TEST_F(Sending, DeletingAStickerMessageKeepsTheStickerOnTheServer) {
    meet();
    const QByteArray picture = QByteArray("PNG-ish sticker").repeated(20);
    // The picture is uploaded on its own, before any message exists, and the message then only
    // refers to it. That is what sets it apart from the file sent further down.
    const MediaRef sticker =
        runSync(alice->media().uploadShared(picture, QStringLiteral("image/png"), qint64(64), qint64(64)));
    runSync(alice->chats().sendSticker(chatId, sticker));
    const ChatsModel::Message mine = aliceThread().messages.last();
    ASSERT_EQ(mine->status, MsgStatus::sent);
    const ChatsModel::Message theirs = atBob(mine->id);
    const qint64 since = log().size();
    runSync(alice->chats().deleteMessage(mine));
    EXPECT_EQ(count(log(since), QStringLiteral("DELETE"), QStringLiteral("/api/media/") + sticker.id), 0);
    // The missing delete request is only half of the proof; the other half is that Bob can still
    // fetch the picture unchanged.
    EXPECT_EQ(runSync(bob->media().fetch(sticker)), picture);

    // A file uploaded for its message goes with it.
    const ChatsModel::Message file = runSync(alice->chats().sendMedia(
        chatId, QByteArray("own file"), QStringLiteral("text/plain"), QStringLiteral("file"), {}));
    // The reference is copied before the delete, because a deleted message loses its content once
    // it has vanished.
    const MediaRef fileRef = *file->media();
    runSync(alice->chats().deleteMessage(file));
    // The same mark still serves here, as the path names one file: the sticker's count of 0 and
    // this file's count of 1 cannot mix.
    EXPECT_EQ(count(log(since), QStringLiteral("DELETE"), QStringLiteral("/api/media/") + fileRef.id), 1);
}

TEST_F(Sending, ReactionsToggleAndTheEchoOfAChangeInFlightIsIgnored) {
    meet();
    const ChatsModel::Message mine = sendText(QStringLiteral("оцени"));
    const ChatsModel::Message theirs = atBob(mine->id);
    // Reactions are kept by user id, one for each user, so a second emoji from Alice replaces her
    // first instead of joining it.
    const qint64 me = idOf(*alice);
    // The echo comes while the next change is held: it must not undo that change.
    runSync(alice->chats().react(mine, QStringLiteral("👍")));
    // Set after the first reaction has gone through, so the hold of 600 ms falls on the second
    // one, and the echo of the first can arrive in the meantime.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "PUT"}, {"path", "/api/chats/*/messages/*/reaction"}, {"ms", 600}, {"count", 1}});
    startDetached(alice->chats().react(mine, QStringLiteral("🔥")), QStringLiteral("test"));
    // No event loop has run since the start, so the new emoji must be in place before the request
    // is first waited for.
    EXPECT_EQ(mine->reactions.value(me).emoji, QStringLiteral("🔥")) << "applied at once";
    // 1500 ms outlasts the 600 ms hold, so the echoes of both changes have had time to arrive
    // before the emoji is checked again.
    spinFor(1500);
    EXPECT_EQ(mine->reactions.value(me).emoji, QStringLiteral("🔥"));
    ASSERT_TRUE(spinUntil([&] { return theirs->reactions.value(me).emoji == QStringLiteral("🔥"); }));

    // The same emoji again takes it back.
    runSync(alice->chats().react(mine, QStringLiteral("🔥")));
    // Taking a reaction back removes the user's entry altogether; no entry with an empty emoji
    // stays behind.
    EXPECT_FALSE(mine->reactions.contains(me));
    ASSERT_TRUE(spinUntil([&] { return !theirs->reactions.contains(me); }));

    // Without a key nothing can be sealed: refused, and the previous state returns.
    runSync(alice->chats().react(mine, QStringLiteral("👍")));
    // The handle is shared with the model, so clearing the key here clears it for the client too.
    mine->key.reset();
    try {
        runSync(alice->chats().react(mine, QStringLiteral("😢")));
        ADD_FAILURE() << "a reaction without a key went through";
    } catch (const ApiError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("no_key"));
        EXPECT_EQ(e.message(), QStringLiteral("Это сообщение здесь не прочитать — и реакцию не поставить"));
    }
    EXPECT_EQ(mine->reactions.value(me).emoji, QStringLiteral("👍"));
}

TEST_F(Sending, AFailedDeliveryIsRetriedUnderTheSameClientId) {
    alice = &ready(slot(), QStringLiteral("alice"));
    ClientSlot &b = slot();
    bob = &registered(b, QStringLiteral("bobby"));
    chatId = direct(*alice, *bob);
    // Breaks the send at the request for the chat's devices, which comes before the post, so the
    // first attempt delivers nothing to Bob.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                  {"path", "/api/chats/*/devices"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "server_error"},
                                                  {"message", "Сервер не ответил"}});
    runSync(alice->chats().sendText(chatId, QStringLiteral("ты тут?")));
    const ChatsModel::Message mine = alice->chats().thread(chatId).messages.last();
    EXPECT_EQ(mine->status, MsgStatus::failed);
    ASSERT_TRUE(mine->error.has_value());
    // The one planned failure is used up, so the second attempt gets through. It works on the same
    // message: its status turns from failed to sent, and the thread still holds one entry.
    runSync(alice->chats().retry(mine));
    EXPECT_EQ(mine->status, MsgStatus::sent) << mine->error.value_or(QString()).toStdString();
    EXPECT_EQ(alice->chats().thread(chatId).messages.size(), 1);

    // A failed message can be dropped; nothing of it reaches the server.
    control(QStringLiteral("/control/fail"), Json{{"method", "POST"},
                                                  {"path", "/api/chats/*/messages"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "server_error"},
                                                  {"message", "Сервер не ответил"}});
    runSync(alice->chats().sendText(chatId, QStringLiteral("не судьба")));
    const ChatsModel::Message failed = alice->chats().thread(chatId).messages.last();
    ASSERT_EQ(failed->status, MsgStatus::failed);
    // The server's own wording is kept as the error of the message.
    EXPECT_EQ(failed->error, QStringLiteral("Сервер не ответил"));
    // Dropping is a plain call and not a task: it takes the message out of the local thread, and
    // the earlier one remains as the very same object.
    alice->chats().discardFailed(failed);
    EXPECT_EQ(alice->chats().thread(chatId).messages.size(), 1);
    EXPECT_EQ(alice->chats().thread(chatId).messages.first(), mine);
}

} // namespace
} // namespace tazu::test
