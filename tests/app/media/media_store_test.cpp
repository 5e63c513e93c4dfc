// The media service's stores between two clients in one chat, against the
// stand-in server over TLS: the disk cache, saved copies, the replica hooks,
// public pictures and the sender's own file.

#include "app/state/chats/chats_world.h"

#include "app/data/chat_message.h"
#include "app/data/qstring_print.h"
#include "app/data/session_store.h"
#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/state/chats_model.h"
#include "app/support/test_files.h"
#include "crypto/bytes.h"
#include "protocol/api_error.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QFile>
#include <QStandardPaths>

namespace tazu::test {
namespace {

// Checks which store answers a fetch: memory, a saved copy, the encrypted disk cache, a replica
// hook or the server. The tests tell them apart by counting GETs per file id and by looking for
// the client's .enc file, and they empty one store to make the next one answer. Most start with
// meet(), which signs in both clients and opens their chat; the pointers are null before that.
// Public pictures and the sender's own picked file get tests of their own, since neither goes by
// the ordinary attachment path.
QString failureText(QCoro::Task<QByteArray> task) {
    try {
        (void)runSync(std::move(task));
    } catch (const TazuError &error) {
        return error.message();
    }
    return QStringLiteral("no error");
}

class MediaStore : public ChatsWorld {
protected:
    // Set in the constructor, so the choice is in place before a test opens its first client.
    MediaStore() { _tls = true; }

    // Keeps Bob's slot as well as his client, because closing a client later takes the slot.
    void meet() {
        alice = &ready(slot(), QStringLiteral("alice"));
        bobSlot = &slot();
        bob = &ready(*bobSlot, QStringLiteral("bobby"));
        chatId = direct(*alice, *bob);
    }
    MediaRef upload(const QByteArray &plain) {
        return runSync(alice->media().upload(chatId, plain, MediaRef{}, [](double) {}, [](const UploadProgress &) {}));
    }
    int gets(const QString &id) { return count(log(), QStringLiteral("GET"), QStringLiteral("/api/media/") + id); }
    // Where this client's cache keeps a file.
    static QString encOf(TazuClient &client, const QString &id) {
        // Both clients run in one process and share the data location; the downloads key in the
        // path keeps their folders apart. It is read from the client, so the path has to be worked
        // out while the client is still open.
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               QStringLiteral("/encrypted-media/") + client.media().downloads()->key() + QLatin1Char('/') + id +
               QStringLiteral(".enc");
    }
    // A fresh start for the next fetch: nothing in memory or in the cache.
    static void forgetAll(TazuClient &client, const QString &id) {
        // Saved copies are not touched, so a file that has one is still answered from there
        // afterwards.
        client.media().clear();
        (void)runSync(client.media().cipherCache()->remove(id));
    }

    // Plain pointers that do not own the clients; a test that closes a slot has to reset its
    // pointer.
    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    ClientSlot *bobSlot = nullptr;
    qint64 chatId = 0;
};

TEST_F(MediaStore, DiskCacheAndSavedCopiesAnswerBeforeTheServer) {
    meet();
    const QByteArray plain = randomBytes(200'000);
    const MediaRef ref = upload(plain);
    EXPECT_TRUE(QFile::exists(encOf(*alice, ref.id))) << "the uploader keeps the ciphertext";

    EXPECT_EQ(runSync(bob->media().fetch(ref)), plain);
    EXPECT_EQ(gets(ref.id), 1);
    EXPECT_TRUE(QFile::exists(encOf(*bob, ref.id)));
    bob->media().clear();
    EXPECT_EQ(runSync(bob->media().fetch(ref)), plain);
    EXPECT_EQ(gets(ref.id), 1) << "after a clear the disk cache answers";
    EXPECT_DOUBLE_EQ(bob->media().progressOf(ref.id)->value(), 1.0);

    // A flipped byte: the entry goes and one GET brings the file back.
    QFile enc(encOf(*bob, ref.id));
    ASSERT_TRUE(enc.open(QIODevice::ReadWrite));
    QByteArray cipher = enc.readAll();
    // The XOR flips one bit, so the byte is sure to change while the length stays the same. Only a
    // check of the content can notice it.
    cipher[100] = static_cast<char>(cipher[100] ^ 0x40);
    // Reading to the end left the position there; without the seek the bytes would be appended
    // instead of replacing the old ones.
    ASSERT_TRUE(enc.seek(0) && enc.write(cipher) == cipher.size());
    // Closing flushes the change, so the next fetch reads the damaged bytes.
    enc.close();
    // Without this clear, memory would answer and the damaged entry would never be read.
    bob->media().clear();
    EXPECT_EQ(runSync(bob->media().fetch(ref)), plain);
    EXPECT_EQ(gets(ref.id), 2);

    // A saved copy answers first, before cache and network.
    const QString saved = runSync(bob->media().downloads()->save(ref.id, QStringLiteral("file.bin"), [&]() {
        return bob->media().fetch(ref);
    }));
    forgetAll(*bob, ref.id);
    EXPECT_EQ(runSync(bob->media().fetch(ref)), plain);
    EXPECT_EQ(gets(ref.id), 2);
    // A saved copy answers without putting a ciphertext back into the cache.
    EXPECT_FALSE(QFile::exists(encOf(*bob, ref.id))) << "the saved copy answered";
    // Progress stays at 0.0 here, whereas an answer from the disk cache brought it to 1.0 above.
    EXPECT_DOUBLE_EQ(bob->media().progressOf(ref.id)->value(), 0.0);

    // Neither a short saved copy nor a short reference is taken.
    ASSERT_TRUE(writeFile(saved, plain.left(10)));
    bob->media().clear();
    MediaRef shortRef = ref;
    // Lowered by one byte, the expected size makes the server's intact body one byte too long, and
    // the fetch must refuse it.
    ASSERT_TRUE(shortRef.cipherSize);
    *shortRef.cipherSize -= 1;
    EXPECT_EQ(failureText(bob->media().fetch(shortRef)), QStringLiteral("Повреждённая копия файла"));
    EXPECT_EQ(bob->media().cached(ref.id), std::nullopt);
    EXPECT_FALSE(QFile::exists(encOf(*bob, ref.id))) << "nothing kept of a body over its bound";
}

TEST_F(MediaStore, ClearDuringAHeldDownload) {
    meet();
    const QByteArray plain = randomBytes(5'000);
    const MediaRef ref = upload(plain);
    control(QStringLiteral("/control/delay"), Json{{"method", "GET"}, {"path", "/api/media/*"}, {"ms", 400}, {"count", 1}});
    // A QCoro task starts running when it is created, so the download is under way before anything
    // awaits it.
    auto held = bob->media().fetch(ref);
    spinFor(100);
    bob->media().clear();
    EXPECT_EQ(failureText(std::move(held)), QStringLiteral("Аккаунт сменился"));
    EXPECT_EQ(bob->media().cached(ref.id), std::nullopt);
    EXPECT_EQ(runSync(bob->media().fetch(ref)), plain);
    // The only GET is the held one: its fetch failed, but its ciphertext reached the disk and
    // answers the second fetch.
    EXPECT_EQ(gets(ref.id), 1) << "the held download was kept on disk for its account";
}

TEST_F(MediaStore, ReplicaHooks) {
    meet();
    const QByteArray plain = randomBytes(50'000);
    ChatsModel::MediaSend options;
    options.name = QStringLiteral("file.bin");
    // Sent as a real message and not as a bare upload, because the last part of the test deletes
    // that message.
    const ChatsModel::Message sent = runSync(
        alice->chats().sendMedia(chatId, plain, QStringLiteral("application/octet-stream"), QStringLiteral("file"), options));
    ASSERT_EQ(sent->status, MsgStatus::sent) << sent->error.value_or(QString()).toStdString();
    const MediaRef ref = *sent->media();
    int announced = 0;
    bob->media().replicaAnnouncer = [&announced]() -> QCoro::Task<void> {
        ++announced;
        co_return;
    };

    bob->media().replicaFetcher = [](MediaRef, MediaService::OnProgress) -> QCoro::Task<std::optional<QByteArray>> {
        throw StateError(QStringLiteral("Передача отменена"));
        // Never reached, but a co_return makes the lambda a coroutine, so the error arrives
        // through the awaited task and not from the call itself.
        co_return std::nullopt;
    };
    EXPECT_EQ(runSync(bob->media().fetch(ref)), plain);
    EXPECT_EQ(gets(ref.id), 1) << "a failing replica falls back to the server";
    EXPECT_EQ(announced, 1) << "the kept ciphertext is announced";
    // The genuine ciphertext is kept for the last replica hook, which plays it back.
    const QByteArray cipher = readFile(encOf(*bob, ref.id));
    ASSERT_EQ(cipher.size(), *ref.cipherSize);

    forgetAll(*bob, ref.id);
    bob->media().replicaFetcher = [](MediaRef, MediaService::OnProgress) -> QCoro::Task<std::optional<QByteArray>> {
        // A replica that delivers wrong bytes is handled differently from one that throws: the
        // fetch fails instead of turning to the server. The GET count, still 1 further down,
        // confirms it.
        co_return randomBytes(100);
    };
    EXPECT_EQ(failureText(bob->media().fetch(ref)), QStringLiteral("Повреждённая копия файла"));

    forgetAll(*bob, ref.id);
    bob->media().replicaFetcher = [cipher](MediaRef, MediaService::OnProgress progress)
        -> QCoro::Task<std::optional<QByteArray>> {
        progress(1.0);
        co_return cipher;
    };
    EXPECT_EQ(runSync(bob->media().fetch(ref)), plain);
    EXPECT_EQ(gets(ref.id), 1) << "the right ciphertext saves the GET";
    EXPECT_TRUE(QFile::exists(encOf(*bob, ref.id)));

    // Forgetting a file the cache does not hold changes nothing to announce.
    announced = 0;
    runSync(bob->media().forget(QStringLiteral("0123456789abcdef0123456789abcdef")));
    EXPECT_EQ(announced, 0);

    // The sender deletes the message and its file: the server tells the members
    // twice (the message and its media), one announce follows.
    runSync(bob->chats().openThread(chatId));
    // Bob has to hold the message before it is deleted, otherwise its removal would not be tested
    // on his side.
    ASSERT_TRUE(spinUntil([&] { return bob->chats().thread(chatId).byId(sent->id) != nullptr; }));
    runSync(alice->chats().deleteMessage(sent));
    ASSERT_TRUE(spinUntil([&] { return !QFile::exists(encOf(*bob, ref.id)); }));
    // Leaves time for the second notice to arrive; a check made at once could miss a second
    // announce.
    spinFor(300);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(bob->media().cached(ref.id), std::nullopt);
    EXPECT_FALSE(QFile::exists(encOf(*alice, ref.id))) << "the sender's copy goes too";
}

TEST_F(MediaStore, AClientClosedWhileAFileIsForgottenLetsTheRemovalFinish) {
    meet();
    const MediaRef ref = upload(randomBytes(5'000));
    ASSERT_EQ(runSync(bob->media().fetch(ref)).size(), 5'000);
    const QString kept = encOf(*bob, ref.id);
    ASSERT_TRUE(QFile::exists(kept));
    // The removal waits on a worker; the client goes before it is back.
    startDetached(bob->media().forget(ref.id), QStringLiteral("забыть"));
    // Ends Bob's client, so the path was taken beforehand and the pointer is reset right after.
    close(*bobSlot);
    bob = nullptr;
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(kept); }, 5000)) << "the file still went";
}

TEST_F(MediaStore, PublicUploadStaysInMemoryOnly) {
    meet();
    const QByteArray picture = randomBytes(3'000);
    const QString id = runSync(alice->media().uploadPublic(picture));
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(alice->media().cached(id), std::nullopt) << "fetch never serves a public picture";
    // The inventory lists the whole cache, so the picture was not stored under another id either.
    EXPECT_TRUE(runSync(alice->media().cipherCache()->inventory()).isEmpty());
    EXPECT_FALSE(QFile::exists(encOf(*alice, id)));
    // Checked before the direct GET below, which asks for the same path.
    EXPECT_EQ(gets(id), 0);
    const Response stored = http().call(QStringLiteral("GET"), QStringLiteral("/api/media/") + id, std::nullopt,
                                        runSync(bob->sessionStore().load())->token);
    // The server's bytes equal the picture itself: a public upload is not encrypted.
    EXPECT_EQ(stored.raw, picture);
}

TEST_F(MediaStore, PublicPicturesRoundTripThroughMemoryOnly) {
    meet();
    const QByteArray picture = randomBytes(3'000);
    const QString id = runSync(alice->media().uploadPublic(picture));
    EXPECT_EQ(runSync(alice->media().fetchPublic(id)), picture) << "the uploader's own bytes answer";
    EXPECT_EQ(gets(id), 0);
    EXPECT_FALSE(QFile::exists(encOf(*alice, id)));

    // Two at once wait on one download; a clear meanwhile fails both.
    control(QStringLiteral("/control/delay"), Json{{"method", "GET"}, {"path", "/api/media/*"}, {"ms", 400}, {"count", 1}});
    // Both tasks start at once and join the one GET that is held for 400 ms; the clear arrives
    // after about 100 ms.
    auto heldFirst = bob->media().fetchPublic(id);
    auto heldSecond = bob->media().fetchPublic(id);
    spinFor(100);
    bob->media().clear();
    EXPECT_EQ(failureText(std::move(heldFirst)), QStringLiteral("Аккаунт сменился"));
    EXPECT_EQ(failureText(std::move(heldSecond)), QStringLiteral("Аккаунт сменился"));
    EXPECT_EQ(gets(id), 1);

    auto first = bob->media().fetchPublic(id);
    auto second = bob->media().fetchPublic(id);
    EXPECT_EQ(runSync(std::move(first)), picture);
    EXPECT_EQ(runSync(std::move(second)), picture);
    // The second GET in total. Unlike an attachment, a public picture dropped by a clear has no
    // disk copy to fall back on, so it is downloaded again.
    EXPECT_EQ(gets(id), 2) << "one GET for both";
    EXPECT_EQ(runSync(bob->media().fetchPublic(id)), picture);
    EXPECT_EQ(gets(id), 2) << "then memory answers";
    EXPECT_FALSE(QFile::exists(encOf(*bob, id)));

    // A clear empties the public entries, the uploader's too.
    bob->media().clear();
    alice->media().clear();
    EXPECT_EQ(runSync(bob->media().fetchPublic(id)), picture);
    EXPECT_EQ(runSync(alice->media().fetchPublic(id)), picture);
    // Four in all: the held GET, the one shared by two fetches, then one each for Bob and Alice
    // after their clears.
    EXPECT_EQ(gets(id), 4);
}

TEST_F(MediaStore, TheSendersOwnFileCountsAsSaved) {
    meet();
    const QString path = home() + QStringLiteral("/picked.txt");
    const QByteArray bytes = QByteArray("мой файл").repeated(50);
    ASSERT_TRUE(writeFile(path, bytes));
    ChatsModel::MediaSend options;
    options.name = QStringLiteral("picked.txt");
    // Naming the source file is what lets it count as the saved copy, with no second file written.
    options.sourcePath = path;
    const ChatsModel::Message sent =
        runSync(alice->chats().sendMedia(chatId, bytes, QStringLiteral("text/plain"), QStringLiteral("file"), options));
    ASSERT_EQ(sent->status, MsgStatus::sent) << sent->error.value_or(QString()).toStdString();
    const QString id = sent->media()->id;
    const std::shared_ptr<Downloads> downloads = alice->media().downloads();
    EXPECT_EQ(runSync(downloads->existing(id)), path);
    ASSERT_TRUE(writeFile(path, "edited"));
    // The file is now 6 bytes long and no longer matches what was sent, so it stops being offered
    // as a copy. The id itself stays known.
    EXPECT_EQ(runSync(downloads->existing(id)), std::nullopt);
    EXPECT_TRUE(downloads->known(id));
}

TEST_F(MediaStore, MemoryLimits) {
    // Only Bob's memory cache is looked at: no peer or chat is needed.
    bob = &ready(slot(), QStringLiteral("bobby"));
    // Saved copies feed the memory cache without network or decryption.
    const auto savedRef = [&](qsizetype size) {
        MediaRef ref;
        ref.id = hexOf(randomBytes(16));
        // The key is never used, since a saved copy holds plaintext; any 32 bytes will do.
        ref.key = randomBytes(32);
        ref.size = size;
        const QString path = home() + QLatin1Char('/') + ref.id;
        EXPECT_TRUE(writeFile(path, QByteArray(size, 'm')));
        // Ties the id to the file, so the fetch below reads it from there into memory.
        runSync(bob->media().downloads()->remember(ref.id, path));
        EXPECT_EQ(runSync(bob->media().fetch(ref)).size(), size);
        return ref;
    };
    const MediaRef largest = savedRef(MediaService::maxMemoryItem);
    EXPECT_TRUE(bob->media().cached(largest.id).has_value()) << "exactly 75 MiB is kept";
    const MediaRef over = savedRef(MediaService::maxMemoryItem + 1);
    EXPECT_FALSE(bob->media().cached(over.id).has_value()) << "one byte more is not";
    const MediaRef second = savedRef(MediaService::maxMemoryItem);
    // Asking for the newest leaves the oldest the least recently used.
    EXPECT_TRUE(bob->media().cached(second.id).has_value());
    // Two items of 75 MiB and this byte come to 157'286'401 bytes, which is over the limit. Do not
    // look up the first item before this line: a lookup counts as use, and the second item would
    // be dropped in its place.
    const MediaRef small = savedRef(1);
    EXPECT_FALSE(bob->media().cached(largest.id).has_value()) << "the least recently used goes";
    EXPECT_TRUE(bob->media().cached(second.id).has_value());
    EXPECT_TRUE(bob->media().cached(small.id).has_value());
    // No GET for these ids, so what memory held came from the saved copies.
    EXPECT_EQ(gets(largest.id) + gets(over.id) + gets(second.id) + gets(small.id), 0);
}

} // namespace
} // namespace tazu::test
