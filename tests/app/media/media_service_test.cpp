// The media service between headless clients through the stand-in server:
// a file sealed and uploaded by one account and fetched back by another.

#include "app/support/client_world.h"

#include "app/data/qstring_print.h"
#include "app/data/session_store.h"
#include "app/media/media_service.h"
#include "app/state/e2e_model.h"
#include "crypto/bytes.h"
#include "crypto/crypto_exception.h"
#include "crypto/prim.h"
#include "protocol/api_error.h"
#include "support/held_workers.h"
#include "support/run_sync.h"
#include "util/detached.h"


namespace tazu::test {
namespace {

// Exercises the media service of headless clients: upload, fetch, public fetch, clear and
// refusals, checked by returned bytes, error texts and requests in the server's log. A test either
// runs a task to its end, or launches it and spins the event loop until its shared outcome is
// done. The second way lets two fetches overlap, or lets a clear or an account switch land while a
// task is still running. Request counts are compared with a count taken just before the step under
// test, so earlier traffic does not matter.
template<typename T>
struct Pending {
    std::optional<T> value;
    std::optional<QString> error;
    bool done = false;
};

// Runs a task without waiting for it; the outcome lands in `out`.
template<typename T>
QCoro::Task<void> into(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out) {
    // Only TazuError and its subclasses become an outcome. An exception of another kind skips the
    // last line, so done stays false and the waiting test times out.
    try {
        out->value = co_await std::move(task);
    } catch (const TazuError &error) {
        out->error = error.message();
    }
    // Set last, so whoever sees done can already read the value or the error.
    out->done = true;
}

template<typename T>
std::shared_ptr<Pending<T>> launch(QCoro::Task<T> task) {
    // Shared with the detached coroutine, which holds its own pointer: the outcome stays valid
    // even when a failed ASSERT ends the test while the task still runs.
    auto out = std::make_shared<Pending<T>>();
    startDetached(into(std::move(task), out), QStringLiteral("тест"));
    return out;
}

// The message of the error of type E the task ends with; a value or another
// error fails the test.
template<typename E, typename T>
QString failureOf(QCoro::Task<T> task) {
    // An error that is not an E leaves this function uncaught, and the test fails on it.
    try {
        (void)runSync(std::move(task));
    } catch (const E &error) {
        return error.message();
    }
    // ADD_FAILURE records the failure without returning. The ASSERT macros return void and would
    // not compile in a function with a result.
    ADD_FAILURE() << "the task did not fail";
    return {};
}

// Hands back the whole error, so a caller can check status, code and message from a single run of
// the task.
template<typename T>
ApiError apiFailureOf(QCoro::Task<T> task) {
    try {
        (void)runSync(std::move(task));
    } catch (const ApiError &error) {
        return error;
    }
    ADD_FAILURE() << "the task did not fail";
    // Status 0 matches none of the expected statuses, so the caller's own checks fail as well.
    return ApiError(0, QString(), QString());
}

class Media : public ClientWorld {
protected:
    // The saved session is dereferenced unchecked, so the client must have signed in before.
    QString tokenOf(TazuClient &client) { return runSync(client.sessionStore().load())->token; }

    // Opens the chat by a plain HTTP call under the token of `from`, without going through the
    // client's own chat code. EXPECT does not stop here, so a reply without an id yields chat 0.
    qint64 directChat(TazuClient &from, qint64 peerId) {
        const Response reply = http().call(QStringLiteral("POST"), QStringLiteral("/api/chats/direct"),
                                           Json{{"peerId", peerId}}, tokenOf(from));
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body.value("id", qint64(0));
    }

    int downloads(const QString &id) { return count(log(), QStringLiteral("GET"), QStringLiteral("/api/media/") + id); }
    // Matches by path prefix, so a GET counts whatever id follows. The empty defaults keep log
    // entries without a method or path from matching, and each match adds 1.
    int allDownloads() {
        int n = 0;
        for (const Json &entry : log()) {
            n += entry.value("method", std::string()) == "GET" &&
                 entry.value("path", std::string()).starts_with("/api/media/");
        }
        return n;
    }
    int uploads() { return count(log(), QStringLiteral("POST"), QStringLiteral("/api/media")); }

    static MediaRef upload(TazuClient &client, qint64 chat, const QByteArray &bytes) {
        return runSync(client.media().upload(chat, bytes, MediaRef{}, [](double) {}, [](const UploadProgress &) {}));
    }
};

TEST_F(Media, UploadedFileIsFetchedBackByThePeer) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    const qint64 chat = directChat(alice, bob.me()->user.id);
    const QByteArray plain = randomBytes(300'000);

    // The hints leave size, key and id unset, as the upload has to supply those. The rest get
    // distinct values, so a lost or swapped field shows in the checks below.
    MediaRef hints;
    hints.mime = QStringLiteral("image/png");
    hints.name = QStringLiteral("кот.png");
    hints.w = 640;
    hints.h = 480;
    hints.dur = 1.5;
    hints.thumb = QByteArrayLiteral("thumb");
    hints.wave = QByteArray(48, 7);
    QList<double> fractions;
    QList<UploadProgress> statuses;
    const MediaRef ref = runSync(alice.media().upload(
        chat, plain, hints, [&](double f) { fractions.append(f); },
        [&](const UploadProgress &s) { statuses.append(s); }));

    // The id is text, 32 hex digits for 16 bytes, while the key is 32 raw bytes.
    EXPECT_EQ(ref.id.size(), 32);
    EXPECT_EQ(ref.key.size(), 32);
    EXPECT_EQ(ref.chat, chat);
    EXPECT_EQ(ref.size, plain.size());
    EXPECT_EQ(ref.mime, hints.mime);
    EXPECT_EQ(ref.name, hints.name);
    EXPECT_EQ(ref.w, 640);
    EXPECT_EQ(ref.h, 480);
    EXPECT_EQ(ref.dur, 1.5);
    EXPECT_EQ(ref.thumb, hints.thumb);
    EXPECT_EQ(ref.wave, hints.wave);
    // Reads the stored body past both clients, so the size and hash in the reference are compared
    // with what the server really holds.
    const Response stored = http().call(QStringLiteral("GET"), QStringLiteral("/api/media/") + ref.id, std::nullopt,
                                        tokenOf(bob));
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(ref.cipherSize, stored.raw.size());
    EXPECT_EQ(ref.cipherHash, hexOf(Prim::sha256(stored.raw)));
    // The plaintext is random, so 64 of its bytes would not turn up in the ciphertext by chance;
    // -1 is indexOf's answer for no match.
    EXPECT_EQ(stored.raw.indexOf(plain.left(64)), -1) << "the server holds ciphertext only";
    EXPECT_EQ(alice.media().cached(ref.id), plain) << "the sender keeps the plaintext in memory";

    ASSERT_FALSE(fractions.isEmpty());
    ASSERT_FALSE(statuses.isEmpty());
    // Equal neighbours are allowed; only a step backwards fails.
    for (qsizetype i = 1; i < fractions.size(); ++i) {
        EXPECT_GE(fractions[i], fractions[i - 1]) << "at report " << i;
    }
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_EQ(statuses.front().phase, UploadPhase::encrypting);
    EXPECT_EQ(statuses.front().done, 0);
    for (const UploadProgress &s : statuses) {
        // The total changes with the phase: 300'000 plaintext bytes while encrypting, the
        // ciphertext size afterwards. A done count therefore means something only beside the total
        // of its own report.
        EXPECT_EQ(s.total, s.phase == UploadPhase::encrypting ? plain.size() : *ref.cipherSize);
    }
    EXPECT_EQ(statuses.back().phase, UploadPhase::confirming);
    EXPECT_EQ(statuses.back().done, *ref.cipherSize);
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0.0 && f <= 0.3; }))
        << "encryption reports its share";

    // Two fetches while the first is running share one download.
    const int before = downloads(ref.id);
    const auto first = launch(bob.media().fetch(ref));
    const auto second = launch(bob.media().fetch(ref));
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    // An empty value never equals the bytes, so a failed fetch stops here and prints its error
    // text.
    ASSERT_EQ(first->value, plain) << first->error.value_or(QString()).toStdString();
    ASSERT_EQ(second->value, plain);
    // The direct GET above asked for the same id, hence the comparison with a base instead of with
    // 1.
    EXPECT_EQ(downloads(ref.id), before + 1);
    EXPECT_DOUBLE_EQ(bob.media().progressOf(ref.id)->value(), 1.0);

    EXPECT_EQ(runSync(bob.media().fetch(ref)), plain);
    EXPECT_EQ(downloads(ref.id), before + 1) << "the next fetch is served from memory";
    bob.media().clear();
    // Clear empties memory but leaves the ciphertext on disk, which is why the next fetch succeeds
    // without another GET.
    EXPECT_EQ(bob.media().cached(ref.id), std::nullopt);
    EXPECT_EQ(runSync(bob.media().fetch(ref)), plain);
    EXPECT_EQ(downloads(ref.id), before + 1) << "a new account scope is served from the disk cache";
}

TEST_F(Media, SwitchDuringEncryptionSendsNothing) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    // Taken while alice is the current account, because switchAccount below needs her session
    // after bobby has been registered on the same client.
    const SavedSession alice = *runSync(client.sessionStore().load());
    runSync(client.addAccount());
    runSync(client.registerAccount(url(), QStringLiteral("bobby"), QStringLiteral("Боб"), QStringLiteral("bob-pw")));
    // A chat both are in: under the wrong token the post would even succeed.
    const qint64 chat = directChat(client, alice.userId);
    const int posted = uploads();

    // A long encryption: every pooled worker is busy until the switch has begun.
    HeldWorkers held;
    // With the workers held, the encryption cannot finish, so the upload is certain to be still
    // running when the account changes.
    const auto sent = launch(client.media().upload(chat, randomBytes(100'000), MediaRef{}, [](double) {},
                                                   [](const UploadProgress &) {}));
    // Read before the switch starts; a different number later tells that the switch has taken
    // hold.
    const qint64 generation = client.generation();
    startDetached(client.switchAccount(alice), QStringLiteral("смена"));
    // The result is asserted only after the release, so the workers are freed whether or not the
    // switch began in time.
    const bool switching = spinUntil([&] { return client.generation() != generation; }, 5000);
    held.release();
    ASSERT_TRUE(switching);

    ASSERT_TRUE(spinUntil([&] { return sent->done; }));
    EXPECT_EQ(sent->error, QStringLiteral("Аккаунт сменился"));
    // Waits until alice is signed in and the client is idle. Counting earlier could miss a post
    // that leaves late in the switch.
    ASSERT_TRUE(spinUntil([&] { return client.me() && client.me()->user.id == alice.userId && client.busy() == 0; }));
    EXPECT_EQ(uploads(), posted) << "no file left under the next account's token";
}

TEST_F(Media, FetchFailuresCarryTheirTexts) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    const qint64 chat = directChat(alice, bob.me()->user.id);
    const QByteArray plain = randomBytes(70'000);
    const MediaRef good = upload(alice, chat, plain);

    // Each case copies the good reference and changes one field, so the error can be put down to
    // that field.
    MediaRef unknown = good;
    unknown.id = hexOf(randomBytes(16));
    const ApiError missing = apiFailureOf(bob.media().fetch(unknown));
    EXPECT_EQ(missing.status(), 404) << "the server's own error, unchanged";
    EXPECT_EQ(missing.code(), QStringLiteral("not_found"));

    MediaRef badHash = good;
    // A well-formed SHA-256 of other bytes, so it is the comparison that fails and not the format.
    badHash.cipherHash = hexOf(Prim::sha256(QByteArrayLiteral("other")));
    EXPECT_EQ(failureOf<StateError>(bob.media().fetch(badHash)), QStringLiteral("Повреждённая копия файла"));

    MediaRef badSize = good;
    // Hash and key are right here; only the plaintext length differs, 70'001 expected against
    // 70'000 received.
    badSize.size = plain.size() + 1;
    EXPECT_EQ(failureOf<StateError>(bob.media().fetch(badSize)), QStringLiteral("Размер файла не совпал"));

    MediaRef badKey = good;
    // The ciphertext matches its hash, so the wrong key shows only in decryption, with its own
    // exception type.
    badKey.key = randomBytes(32);
    EXPECT_EQ(failureOf<TazuCryptoException>(bob.media().fetch(badKey)),
              QString::fromUtf8(cryptoText::cannotDecrypt));

    const int before = allDownloads();
    // A path with dots, 32 hex digits in upper case, and an empty id: the service refuses each by
    // its form, and the count below shows that no GET went out.
    for (const QString &id : {QStringLiteral("../../api/me"), QStringLiteral("ABCDEF0123456789ABCDEF0123456789"),
                              QString()}) {
        MediaRef garbled = good;
        garbled.id = id;
        EXPECT_EQ(failureOf<FormatError>(bob.media().fetch(garbled)),
                  QStringLiteral("Неверная ссылка на медиафайл"))
            << id.toStdString();
    }
    EXPECT_EQ(allDownloads(), before);
    // The wrong hash, size and key cases all ran under this id, so anything they had left in
    // memory would be found here.
    EXPECT_EQ(bob.media().cached(good.id), std::nullopt) << "nothing failed is kept";

    // Once the server's copy is purged, a ciphertext left on disk by the failed fetches could
    // still answer. The 410 shows that none did.
    control(QStringLiteral("/control/media/%1/purge").arg(good.id), Json::object());
    const ApiError gone = apiFailureOf(bob.media().fetch(good));
    EXPECT_EQ(gone.status(), 410);
    EXPECT_EQ(gone.code(), QStringLiteral("media_offline"));
    EXPECT_EQ(gone.message(),
              QStringLiteral("Копии файла сейчас недоступны. Попроси участника с файлом открыть Tazu и повтори попытку"));
}

TEST_F(Media, ClearDuringDownloadDropsTheResult) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    const qint64 chat = directChat(alice, bob.me()->user.id);
    const QByteArray plain = randomBytes(5'000);
    const MediaRef ref = upload(alice, chat, plain);

    // Holds back one matching GET for 400 ms. The clear comes after about 100 ms, while the answer
    // is still outstanding.
    control(QStringLiteral("/control/delay"), Json{{"method", "GET"}, {"path", "/api/media/*"}, {"ms", 400}, {"count", 1}});
    const auto early = launch(bob.media().fetch(ref));
    spinFor(100);
    bob.media().clear();
    ASSERT_TRUE(spinUntil([&] { return early->done; }));
    // The account is the same as before, yet the fetch ends with this text: a clear closes the
    // scope the fetch was started in.
    EXPECT_EQ(early->error, QStringLiteral("Аккаунт сменился"));
    EXPECT_EQ(bob.media().cached(ref.id), std::nullopt);
    EXPECT_EQ(runSync(bob.media().fetch(ref)), plain) << "the held download was kept on disk";
}

TEST_F(Media, SharedUploadIsFetchedWithoutAHash) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    const QByteArray sticker = randomBytes(2'000);
    const MediaRef ref = runSync(alice.media().uploadShared(sticker, QStringLiteral("image/png"), 512, 256));
    EXPECT_EQ(ref.name, QStringLiteral("sticker.png"));
    EXPECT_EQ(ref.mime, QStringLiteral("image/png"));
    EXPECT_EQ(ref.size, sticker.size());
    EXPECT_EQ(ref.w, 512);
    EXPECT_EQ(ref.h, 256);
    // A shared upload belongs to no chat and leaves these six fields unset, so the fetch below has
    // no ciphertext hash or size to compare with.
    EXPECT_FALSE(ref.cipherHash || ref.cipherSize || ref.chat || ref.dur || ref.thumb || ref.wave);
    EXPECT_EQ(runSync(bob.media().fetch(ref)), sticker);
}

TEST_F(Media, PublicFetchOfAnAttachmentsIdNeverPassesForTheAttachment) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    const qint64 chat = directChat(alice, bob.me()->user.id);
    const QByteArray plain = randomBytes(5'000);
    const MediaRef ref = upload(alice, chat, plain);
    const Response stored = http().call(QStringLiteral("GET"), QStringLiteral("/api/media/") + ref.id, std::nullopt,
                                        tokenOf(bob));
    ASSERT_EQ(stored.status, 200);

    // Two at once share one download; the answer is the server's bytes as they are.
    const int before = downloads(ref.id);
    const auto first = launch(bob.media().fetchPublic(ref.id));
    const auto second = launch(bob.media().fetchPublic(ref.id));
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    ASSERT_EQ(first->value, stored.raw) << first->error.value_or(QString()).toStdString();
    EXPECT_EQ(second->value, stored.raw);
    EXPECT_EQ(downloads(ref.id), before + 1);
    EXPECT_EQ(runSync(bob.media().fetchPublic(ref.id)), stored.raw);
    EXPECT_EQ(downloads(ref.id), before + 1) << "then from memory";

    // The public bytes are ciphertext here. Neither the bare id nor the prefixed one may return
    // them, or a caller would take them for the decrypted file.
    EXPECT_EQ(bob.media().cached(ref.id), std::nullopt);
    EXPECT_EQ(bob.media().cached(QStringLiteral("public/") + ref.id), std::nullopt);
    EXPECT_EQ(runSync(bob.media().fetch(ref)), plain) << "the attachment is still checked and decrypted";
    EXPECT_EQ(runSync(bob.media().fetchPublic(ref.id)), stored.raw) << "and the public entry stays its own";

    bob.media().clear();
    EXPECT_EQ(runSync(bob.media().fetchPublic(ref.id)), stored.raw);
    // Three GETs since the base: one shared by the two public fetches, one for the attachment, one
    // for the public fetch after the clear.
    EXPECT_EQ(downloads(ref.id), before + 3) << "clear empties the public entries too";
    EXPECT_EQ(failureOf<FormatError>(bob.media().fetchPublic(QStringLiteral("../etc"))),
              QStringLiteral("Неверная ссылка на медиафайл"));
}

TEST_F(Media, RefusalsBeforeAnyRequest) {
    ClientSlot &a = slot();
    TazuClient &signedOut = open(a);
    MediaRef ref;
    // Id and key are well formed, so the missing connection is the reason for the refusal and not
    // the reference.
    ref.id = hexOf(randomBytes(16));
    ref.key = randomBytes(32);
    EXPECT_EQ(failureOf<StateError>(signedOut.media().fetch(ref)), QStringLiteral("Нет соединения с сервером"));
    EXPECT_EQ(failureOf<StateError>(signedOut.media().fetchPublic(ref.id)),
              QStringLiteral("Нет соединения с сервером"));

    ClientSlot &b = slot();
    TazuClient &alice = registered(b, QStringLiteral("alice"));
    const int posted = uploads();
    // One byte over the limit. Chat 1 need not exist, and the 413 is raised by the client itself,
    // as the unchanged post count shows.
    const ApiError tooLarge = apiFailureOf(alice.media().upload(
        1, QByteArray(MediaService::maxUpload + 1, 'x'), MediaRef{}, [](double) {}, [](const UploadProgress &) {}));
    EXPECT_EQ(tooLarge.status(), 413);
    EXPECT_EQ(tooLarge.code(), QStringLiteral("too_large"));
    EXPECT_EQ(tooLarge.message(), QStringLiteral("Файл больше 200.0 МБ пока не отправить"));
    EXPECT_EQ(uploads(), posted);
}

} // namespace
} // namespace tazu::test
