// Media replicas between members' devices against the stand-in: announcing
// the cache, fetching a medium the server no longer has from another
// member's device, failing sources, clearing the cache, and the serving
// side's admission.

#include "app/p2p/live/transfer_hooks.h"
#include "app/p2p/live/transfer_world.h"
#include "app/p2p/support/transfer_test_support.h"

#include "app/media/cipher_cache.h"
#include "app/media/media_service.h"
#include "app/prefs.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/support/test_files.h"
#include "crypto/prim.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

const QString kReplicas = QStringLiteral("/api/media/replicas");
const QString kCancelled = QStringLiteral("Передача отменена");

// 32 lower-case hex digits made from a number: a media id nobody uploaded.
QString plantedId(int n) {
    return QString::fromLatin1(Prim::sha256(QByteArray::number(n)).toHex().left(32));
}

// Alters every byte a served replica source reads.
class AlteringSource final : public FileSource {
public:
    explicit AlteringSource(std::shared_ptr<FileSource> inner) : _inner(std::move(inner)) {}

    QCoro::Task<void> close() override { return _inner->close(); }
    QCoro::Task<QByteArray> read(qint64 offset, qint64 length) override {
        auto inner = _inner;
        QByteArray bytes = co_await inner->read(offset, length);
        for (char &c : bytes) {
            c = static_cast<char>(c ^ 0x5a);
        }
        co_return bytes;
    }
    [[nodiscard]] qint64 size() const override { return _inner->size(); }

private:
    std::shared_ptr<FileSource> _inner;
};

// What the replica hook of one client gave and reported.
struct HookLog {
    QList<double> progress;
    QList<bool> gave;
    QList<QString> failures;
};

class ReplicasTest : public TransferWorld {
protected:
    // Members of one group, each with a transfer manager.
    struct Group {
        QList<TransferSide *> sides;
        qint64 chat = 0;
    };

    Group group(const QStringList &names, const QList<TransferOptions> &options = {}) {
        Group made;
        QList<TazuClient *> clients;
        for (const QString &name : names) {
            clients.append(&ready(slot(), name));
        }
        QList<UserPublic> others;
        for (qsizetype i = 1; i < clients.size(); ++i) {
            others.append(clients[i]->me()->user);
        }
        made.chat = runSync(clients[0]->groups().create(QStringLiteral("Медиа"), others));
        for (qsizetype i = 0; i < clients.size(); ++i) {
            TazuClient *client = clients[i];
            EXPECT_TRUE(spinUntil([&] { return client->chats().byId(made.chat).has_value(); }));
            made.sides.append(&side(*client, i < options.size() ? options[i] : dataChannelOptions()));
        }
        return made;
    }

    // Sources answer within the production limit: on a loaded machine an
    // answer that goes through the server and back takes seconds. A held
    // source stays quiet for as long as a test holds it.
    static TransferOptions replicaOptions() {
        TransferOptions options = dataChannelOptions();
        options.timings.replicaSourceLimit = std::chrono::milliseconds(20000);
        options.timings.silenceLimit = options.timings.replicaSourceLimit;
        return options;
    }
    // Sources that never answer are given up on soon.
    static TransferOptions silentSourceOptions() {
        TransferOptions options = replicaOptions();
        options.timings.replicaAnswerLimit = std::chrono::milliseconds(1500);
        return options;
    }

    // Wraps the client's replica hook to log what it gives.
    static std::shared_ptr<HookLog> logHook(TransferSide &side) {
        auto log = std::make_shared<HookLog>();
        MediaService &media = side.client->media();
        const MediaService::ReplicaFetcher inner = media.replicaFetcher;
        media.replicaFetcher = [inner, log](MediaRef ref, MediaService::OnProgress) {
            return logged(inner, log, std::move(ref));
        };
        return log;
    }
    static QCoro::Task<std::optional<QByteArray>> logged(MediaService::ReplicaFetcher inner,
                                                         std::shared_ptr<HookLog> log, MediaRef ref) {
        std::optional<QByteArray> bytes;
        const MediaService::OnProgress onProgress = [log](double value) { log->progress.append(value); };
        try {
            auto asking = inner(std::move(ref), onProgress);
            bytes = co_await std::move(asking);
        } catch (...) {
            log->failures.append(errorMessage(std::current_exception()));
            log->gave.append(false);
            throw;
        }
        log->gave.append(bytes.has_value());
        co_return bytes;
    }

    static std::optional<QString> sourcesOf(TransferSide &asking, const QString &mediaId, qint64 device) {
        const QString path = QStringLiteral("/api/media/") + mediaId + QStringLiteral("/sources");
        const J answer = runSync(asking.client->api().get(path));
        for (const J &source : answer.objList("sources")) {
            if (source.integer("device") == device) {
                return QString::number(device);
            }
        }
        return std::nullopt;
    }

    MediaRef upload(TransferSide &from, qint64 chat, qint64 size = 300'000) {
        return runSync(from.client->media().upload(chat, randomBytes(size, 11), MediaRef{}, [](double) {},
                                                   [](const UploadProgress &) {}));
    }

    // Media of these sizes Alice uploads without serving them, which Bob
    // then holds and announces; `purge` drops them from the server.
    QList<MediaRef> heldByBob(Group &g, const QList<qint64> &sizes, bool purge) {
        TransferSide &a = *g.sides[0];
        TransferSide &b = *g.sides[1];
        a.client->prefs().setShareMedia(false);
        QList<MediaRef> refs;
        for (const qint64 size : sizes) {
            refs.append(upload(a, g.chat, size));
            (void)runSync(b.client->media().fetch(refs.last()));
        }
        settle(b);
        settle(a);
        for (const MediaRef &ref : std::as_const(refs)) {
            if (purge) {
                control(QStringLiteral("/control/media/%1/purge").arg(ref.id), Json::object());
            }
        }
        return refs;
    }
    MediaRef heldByBob(Group &g, qint64 size = 300'000, bool purge = true) {
        return heldByBob(g, QList<qint64>{size}, purge).first();
    }

    // Counts the fetch as ended, however it ends.
    static QCoro::Task<void> counted(QCoro::Task<QByteArray> fetching, int *ended) {
        try {
            co_await std::move(fetching);
        } catch (...) {
            // The test looks at the hook's log instead.
        }
        ++*ended;
    }

    int requests(const QString &method, const QString &path, qint64 userId = 0) {
        return count(log(), method, path, userId);
    }

    // Waits until the announce loops of the side are quiet.
    static void settle(TransferSide &side) {
        runSync(side.transfers->announceReplicas());
        spinFor(200);
        runSync(side.transfers->announceReplicas());
    }
};

TEST_F(ReplicasTest, AnnouncesInBatchesAndTheServerPrunesUnknownCopies) {
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby")});
    TransferSide &a = *g.sides[0];
    TransferSide &b = *g.sides[1];
    const std::shared_ptr<CipherCache> cache = a.client->media().cipherCache();
    for (int i = 0; i < 449; ++i) {
        runSync(cache->put(plantedId(i), QByteArray(16, 'x'), g.chat));
    }
    const MediaRef real = upload(a, g.chat, 2000);
    ASSERT_EQ(runSync(cache->inventory()).size(), 450);
    settle(a);

    const qint64 aliceId = a.userId();
    const int before = requests(QStringLiteral("POST"), kReplicas, aliceId);
    runSync(a.transfers->announceReplicas());
    EXPECT_EQ(requests(QStringLiteral("POST"), kReplicas, aliceId) - before, 1)
        << "the planted copies were pruned by the first announce";

    // The planted ones are gone; the real medium of the last batch stays listed.
    const QList<CipherCache::Item> left = runSync(cache->inventory());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().id, real.id);
    EXPECT_TRUE(sourcesOf(b, real.id, a.deviceId()).has_value());

    // With sharing off, one request, and the device leaves the lists.
    a.client->prefs().setShareMedia(false);
    const int off = requests(QStringLiteral("POST"), kReplicas, aliceId);
    runSync(a.transfers->announceReplicas());
    EXPECT_EQ(requests(QStringLiteral("POST"), kReplicas, aliceId) - off, 1);
    EXPECT_FALSE(sourcesOf(b, real.id, a.deviceId()).has_value());
}

TEST_F(ReplicasTest, FourHundredFiftyCopiesMakeThreeRequests) {
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby")});
    TransferSide &a = *g.sides[0];
    const std::shared_ptr<CipherCache> cache = a.client->media().cipherCache();
    settle(a);
    // Planted while the server would prune them: the first pass sends all 450.
    for (int i = 0; i < 450; ++i) {
        runSync(cache->put(plantedId(i), QByteArray(16, 'x'), g.chat));
    }
    const int before = requests(QStringLiteral("POST"), kReplicas, a.userId());
    runSync(a.transfers->announceReplicas());
    EXPECT_EQ(requests(QStringLiteral("POST"), kReplicas, a.userId()) - before, 3);
    EXPECT_TRUE(runSync(cache->inventory()).isEmpty()) << "the server knew none of them";
}

TEST_F(ReplicasTest, RequestsDuringAPassMakeExactlyOneMorePass) {
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby")});
    TransferSide &a = *g.sides[0];
    settle(a);
    const int before = requests(QStringLiteral("POST"), kReplicas, a.userId());
    auto first = a.transfers->announceReplicas();
    auto second = a.transfers->announceReplicas();
    auto third = a.transfers->announceReplicas();
    runSync(std::move(first));
    runSync(std::move(second));
    runSync(std::move(third));
    EXPECT_EQ(requests(QStringLiteral("POST"), kReplicas, a.userId()) - before, 2);
}

TEST_F(ReplicasTest, APurgedMediumComesFromAnotherMembersDevice) {
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby"), QStringLiteral("carol")},
                    {replicaOptions(), replicaOptions(), replicaOptions()});
    TransferSide &b = *g.sides[1];
    TransferSide &c = *g.sides[2];
    const MediaRef ref = heldByBob(g);
    const QByteArray plain = runSync(b.client->media().fetch(ref));
    ASSERT_TRUE(sourcesOf(c, ref.id, b.deviceId()));

    const auto hook = logHook(c);
    const QString authorize = QStringLiteral("/api/media/%1/authorize").arg(ref.id);
    const int before = requests(QStringLiteral("POST"), authorize);
    EXPECT_EQ(runSync(c.client->media().fetch(ref)), plain);
    EXPECT_EQ(hook->gave, QList<bool>{true});
    EXPECT_EQ(requests(QStringLiteral("POST"), authorize) - before, 2);
    ASSERT_FALSE(hook->progress.isEmpty());
    EXPECT_DOUBLE_EQ(hook->progress.last(), 1.0);
    // What C now holds is the server's ciphertext.
    const QList<CipherCache::Item> held = runSync(c.client->media().cipherCache()->inventory());
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().record.hash, ref.cipherHash.value_or(QString()));
}

TEST_F(ReplicasTest, AnAlteredSourceIsSkippedAndItsPartRemoved) {
    TransferOptions altering = replicaOptions();
    altering.wrapSource = [](std::shared_ptr<FileSource> inner) -> std::shared_ptr<FileSource> {
        return std::make_shared<AlteringSource>(std::move(inner));
    };
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby"), QStringLiteral("carol")},
                    {replicaOptions(), altering, replicaOptions()});
    TransferSide &c = *g.sides[2];
    const MediaRef ref = heldByBob(g);

    const auto hook = logHook(c);
    EXPECT_THROW(runSync(c.client->media().fetch(ref)), std::exception) << "no good copy anywhere";
    EXPECT_EQ(hook->gave, QList<bool>{false});
    const QString parts = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                          QStringLiteral("/encrypted-parts");
    QStringList left;
    for (const QString &folder : QDir(parts).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        left += QDir(parts + QLatin1Char('/') + folder).entryList(QDir::Files);
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(',')).toStdString();
}

TEST_F(ReplicasTest, ClearingTheCacheDuringAFetchCancelsIt) {
    auto held = std::make_shared<SourceLog>();
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby"), QStringLiteral("carol")},
                    {replicaOptions(), heldSources(replicaOptions(), held, 0), replicaOptions()});
    TransferSide &c = *g.sides[2];
    const MediaRef ref = heldByBob(g);

    const auto hook = logHook(c);
    int ended = 0;
    startDetached(counted(c.client->media().fetch(ref), &ended), QStringLiteral("тест"));
    ASSERT_TRUE(spinUntil([&] { return held->held > 0; }, 30000));
    runSync(c.transfers->clearMediaCache());
    held->gate.complete();
    ASSERT_TRUE(spinUntil([&] { return ended == 1 && !hook->gave.isEmpty(); }, 30000));
    EXPECT_EQ(hook->failures, QList<QString>{kCancelled});
}

TEST_F(ReplicasTest, AThirdConcurrentFetchGetsNoneAtOnce) {
    auto held = std::make_shared<SourceLog>();
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby"), QStringLiteral("carol")},
                    {replicaOptions(), heldSources(replicaOptions(), held, 0), replicaOptions()});
    TransferSide &c = *g.sides[2];
    const QList<MediaRef> refs = heldByBob(g, {50'000, 50'001, 50'002}, false);
    const auto hook = logHook(c);
    int ended = 0;
    startDetached(counted(c.client->media().fetch(refs[0]), &ended), QStringLiteral("тест"));
    startDetached(counted(c.client->media().fetch(refs[1]), &ended), QStringLiteral("тест"));
    ASSERT_TRUE(spinUntil([&] { return held->held >= 2; }, 30000));
    // The third goes to the server, which still has it.
    EXPECT_FALSE(runSync(c.client->media().fetch(refs[2])).isEmpty());
    EXPECT_EQ(hook->gave, QList<bool>{false});
    held->gate.complete();
    ASSERT_TRUE(spinUntil([&] { return ended == 2; }, 30000));
}

// The serving device admits an offer only after asking the server; while
// that answer is late, the offer of another link is answered all the same.
TEST_F(ReplicasTest, AnOfferWaitingForTheServerHoldsBackNoOtherLink) {
    auto held = std::make_shared<SourceLog>();
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby"), QStringLiteral("carol")},
                    {replicaOptions(), heldSources(replicaOptions(), held, 0), replicaOptions()});
    TransferSide &b = *g.sides[1];
    TransferSide &c = *g.sides[2];
    const QList<MediaRef> refs = heldByBob(g, {50'000, 50'001}, false);
    // Far past the first fetch's answer limit, which then goes to the server.
    const QString authorize = QStringLiteral("/api/media/%1/authorize").arg(refs[0].id);
    control(QStringLiteral("/control/delay"),
            Json{{"method", "POST"}, {"path", authorize.toStdString()}, {"ms", 25000}, {"count", 1}});
    const std::string firstShare = (QStringLiteral("media:") + refs[0].id).toStdString();
    const auto offered = [&b](const std::string &share) {
        return std::any_of(b.heard.cbegin(), b.heard.cend(), [&share](const PeerSignal &signal) {
            return signal.kind() == QStringLiteral("fx-offer") &&
                   signal.data().value("id", std::string()) == share;
        });
    };

    const auto hook = logHook(c);
    int ended = 0;
    startDetached(counted(c.client->media().fetch(refs[0]), &ended), QStringLiteral("тест"));
    ASSERT_TRUE(spinUntil([&] { return offered(firstShare); }, 30000));
    startDetached(counted(c.client->media().fetch(refs[1]), &ended), QStringLiteral("тест"));
    ASSERT_TRUE(spinUntil([&] { return held->held >= 1; }, 30000)) << "the second source never read";
    held->gate.complete();
    ASSERT_TRUE(spinUntil([&] { return ended == 2; }, 30000));
    EXPECT_EQ(hook->gave.count(true), 1) << "the second came from Bob's device";
    EXPECT_EQ(hook->gave.count(false), 1) << "the first went to the server";
}

// The serving side's answers to replica offers, for each way of refusing.
TEST_F(ReplicasTest, TheServingDeviceRefusesAsItShould) {
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby"), QStringLiteral("carol")});
    TransferSide &b = *g.sides[1];
    TransferSide &c = *g.sides[2];
    const MediaRef ref = heldByBob(g, 300'000, false);
    ASSERT_TRUE(sourcesOf(c, ref.id, b.deviceId()));
    const QString authorize = QStringLiteral("/api/media/%1/authorize").arg(ref.id);

    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<void()> restore;
        std::string expected;
    };
    const QList<Case> cases{
        {"replicas off", [&] { b.client->prefs().setShareMedia(false); },
         [&] { b.client->prefs().setShareMedia(true); }, "busy"},
        {"server refuses",
         [&] {
             control(QStringLiteral("/control/fail"), Json{{"method", "POST"}, {"path", authorize.toStdString()},
                                                           {"count", 1}, {"status", 403}, {"code", "forbidden"},
                                                           {"message", "Раздача не разрешена"}});
         },
         [] {}, "denied"},
        // Last: the copy is dropped from the cache without telling the server.
        {"not cached", [&] { (void)runSync(b.client->media().cipherCache()->remove(ref.id)); }, [] {}, "gone"},
    };
    int n = 0;
    for (const Case &c0 : cases) {
        SCOPED_TRACE(c0.name);
        c0.arrange();
        const qsizetype heard = c.heard.size();
        const Json offer{{"k", "fx-offer"}, {"x", QStringLiteral("replica-%1").arg(++n).toStdString()},
                         {"id", (QStringLiteral("media:") + ref.id).toStdString()}, {"sdp", "v=0"}};
        ASSERT_TRUE(runSync(c.client->sendSignal(g.chat, b.userId(), offer, b.deviceId())));
        ASSERT_TRUE(spinUntil([&] { return c.heard.size() > heard; }));
        EXPECT_EQ(c.heard.last().kind(), QStringLiteral("fx-err"));
        EXPECT_EQ(c.heard.last().data().value("e", Json()), Json(c0.expected));
        c0.restore();
    }
}

// Sharing turned off on the serving device ends its running replica upload
// at the next re-authorisation, and the downloader hears of it at once
// rather than by its own limits, which here outlast the test's wait.
TEST_F(ReplicasTest, TurningSharingOffEndsARunningReplicaUpload) {
    auto held = std::make_shared<SourceLog>();
    TransferOptions serving = heldSources(replicaOptions(), held, 0);
    serving.timings.replicaReauthorise = std::chrono::milliseconds(200);
    TransferOptions patient = replicaOptions();
    patient.timings.replicaSourceLimit = std::chrono::milliseconds(120'000);
    patient.timings.silenceLimit = patient.timings.replicaSourceLimit;
    Group g = group({QStringLiteral("alice"), QStringLiteral("bobby"), QStringLiteral("carol")},
                    {replicaOptions(), serving, patient});
    TransferSide &b = *g.sides[1];
    TransferSide &c = *g.sides[2];
    const MediaRef ref = heldByBob(g, 600'000);

    const auto hook = logHook(c);
    int ended = 0;
    startDetached(counted(c.client->media().fetch(ref), &ended), QStringLiteral("тест"));
    const QString share = QStringLiteral("media:") + ref.id;
    ASSERT_TRUE(spinUntil([&] { return held->held > 0 && !b.transfers->uploads(share).isEmpty(); }, 30000));
    b.client->prefs().setShareMedia(false);
    spinFor(300);
    held->gate.complete();
    ASSERT_TRUE(spinUntil([&] { return ended == 1 && !hook->gave.isEmpty(); }, 30000));
    EXPECT_EQ(hook->gave, QList<bool>{false}) << "the upload ended before the last byte";
    EXPECT_TRUE(spinUntil([&] { return b.transfers->uploads(share).isEmpty(); }));
}

// Four devices hold the medium but none answers: three are asked, each
// after the last one's answer limit, and then the server is.
TEST_F(ReplicasTest, OnlyThreeSilentSourcesAreTriedEachAfterTheAnswerLimit) {
    const QStringList names{QStringLiteral("alice"), QStringLiteral("bobby"), QStringLiteral("carol"),
                            QStringLiteral("dmitry"), QStringLiteral("elena")};
    Group g = group(names, QList<TransferOptions>(names.size(), silentSourceOptions()));
    TransferSide &e = *g.sides[4];
    const MediaRef ref = upload(*g.sides[0], g.chat);
    for (int i = 0; i < 4; ++i) {
        (void)runSync(g.sides[i]->client->media().fetch(ref));
        settle(*g.sides[i]);
    }
    // When each link was first offered; a description may be sent more than once.
    QElapsedTimer clock;
    clock.start();
    QHash<QString, qint64> offers;
    for (int i = 0; i < 4; ++i) {
        TransferSide &holder = *g.sides[i];
        // Still online, but nobody there answers transfer signals any more.
        drop(holder);
        QObject::connect(holder.client, &TazuClient::peerSignal, holder.client,
                         [&offers, &clock](const PeerSignal &signal) {
                             const QString x = QString::fromStdString(signal.data().value("x", std::string()));
                             if (signal.kind() == QStringLiteral("fx-offer") && !offers.contains(x)) {
                                 offers.insert(x, clock.elapsed());
                             }
                         });
    }
    const auto hook = logHook(e);
    EXPECT_FALSE(runSync(e.client->media().fetch(ref)).isEmpty()) << "the server still has it";
    EXPECT_EQ(hook->gave, QList<bool>{false});
    ASSERT_EQ(offers.size(), 3);
    // Between the first and the last offer at least one source kept the
    // fetch waiting for its answer (a device that drops off the socket is
    // refused sooner, so not every wait is certain on a loaded machine).
    QList<qint64> times = offers.values();
    std::sort(times.begin(), times.end());
    EXPECT_GE(times.last() - times.first(), silentSourceOptions().timings.replicaAnswerLimit.count());
}

} // namespace
} // namespace tazu::test
