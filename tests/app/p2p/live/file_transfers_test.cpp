// Direct transfers between headless clients against the stand-in: sharing,
// downloading over the LAN link and a data channel, refusals, pause and
// resume, waiting for the sender, retries and the routing of signals.

#include "app/p2p/live/transfer_hooks.h"
#include "app/p2p/live/transfer_world.h"

#include "app/data/message_content.h"
#include "app/data/qstring_print.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/p2p/share_server.h"
#include "app/p2p/transfer_channels.h"
#include "app/p2p/transfer_links.h"
#include "app/prefs.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/support/test_files.h"
#include "protocol/api_error.h"
#include "e2e/e2e_engine.h"
#include "fixtures/fake_screensaver/fake_screensaver.h"
#include "fixtures/private_bus/private_bus.h"
#include "fixtures/url_catcher.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace tazu::test {
namespace {

constexpr qint64 kFileSize = 20'000'000;
constexpr qint64 kBlock = 16'777'216;

const QString kGone = QStringLiteral("Отправитель больше не раздаёт этот файл");
const QString kBusy = QStringLiteral("Отправитель сейчас отдаёт файлы другим — попробуйте чуть позже");
const QString kDeviceGone = QStringLiteral("Устройства, с которого раздавался файл, больше нет — попросите отправить заново");

// The delay of each retry a download schedules, read at every change of its
// manager: a short retry can be scheduled and fire between two looks of a
// loaded machine.
class RetryDelays {
public:
    RetryDelays(FileTransfers &transfers, std::shared_ptr<DownloadState> state) {
        QObject::connect(&transfers, &FileTransfers::changed, &_scope, [this, state = std::move(state)] {
            if (state->retryTimer && state->retryTimer != _last) {
                _last = state->retryTimer;
                delays.append(_last->interval());
            }
        });
    }

    QList<int> delays;

private:
    QObject _scope;
    std::shared_ptr<QTimer> _last;
};

class FileTransfersTest : public TransferWorld {
protected:
    // A manager made again shows the download paused at the verified first block; released, the sender
    // reads from that block on and the finished file is the source.
    void resumesAtTheFirstBlock(TransferSide &again, const ChatMessage &message, SourceLog &log, const QString &source) {
        const auto resumed = stateOf(again, message);
        EXPECT_EQ(resumed->status, DownloadStatus::paused);
        EXPECT_EQ(resumed->verified, kBlock);
        log.reads.clear();
        log.holdFrom = -1;
        log.gate.complete();
        start(again, message);
        ASSERT_TRUE(reaches(again, message, DownloadStatus::done)) << resumed->message.value_or(QString()).toStdString();
        // The sender reads pieces ahead, and the held sender of before the
        // pause reads on once its gate opens: the log is not in file order.
        ASSERT_FALSE(log.reads.isEmpty());
        EXPECT_EQ(*std::min_element(log.reads.begin(), log.reads.end()), kBlock)
            << "the resume starts at the verified block";
        EXPECT_TRUE(readFile(*resumed->savedPath) == readFile(source));
    }

    // Alice and Bob with a direct chat and a transfer manager each.
    struct Pair {
        TransferSide *a = nullptr;
        TransferSide *b = nullptr;
        qint64 chat = 0;
    };

    Pair pair(TransferOptions alice = lanOptions(), TransferOptions bob = lanOptions()) {
        TazuClient &a = ready(_alice, QStringLiteral("alice"));
        TazuClient &b = ready(_bob, QStringLiteral("bobby"));
        Pair made;
        made.chat = direct(a, b);
        made.a = &side(a, std::move(alice));
        made.b = &side(b, std::move(bob));
        return made;
    }

    static std::shared_ptr<DownloadState> stateOf(TransferSide &side, const ChatMessage &message) {
        return side.transfers->stateOf(message);
    }
    static QString idOf(const ChatMessage &message) { return message.content->p2p()->id; }
    // The key of the message's download: its records and pause or cancel go by it.
    static QString keyOf(const ChatMessage &message) {
        return downloadKey(message.chatId, message.senderId, *message.content->p2p());
    }
    // The side's resume records.
    static Json recordsOf(const TransferSide &side) {
        const QString key = QStringLiteral("partial-") + side.client->media().downloads()->key();
        return Json::parse(side.client->prefs().downloadRecords(key).value_or(QStringLiteral("{}")).toStdString());
    }
    // The stored resume offset of a download, -1 without a record.
    static qint64 storedOffset(const TransferSide &side, const ChatMessage &message) {
        const Json records = recordsOf(side);
        const std::string key = keyOf(message).toStdString();
        return records.contains(key) ? records[key].value("verified", qint64(-1)) : -1;
    }
    // How many transfer signals of the kind the side heard.
    static int heardOf(const TransferSide &side, const QString &kind) {
        int heard = 0;
        for (const PeerSignal &signal : side.heard) {
            heard += signal.kind() == kind ? 1 : 0;
        }
        return heard;
    }
    static int offersIn(const TransferSide &side) { return heardOf(side, QStringLiteral("fx-offer")); }
    // The received file equals the source, and the account's saved downloads know it.
    static void expectReceived(TransferSide &side, const ChatMessage &message, const QString &source) {
        const auto state = stateOf(side, message);
        ASSERT_TRUE(state->savedPath);
        EXPECT_TRUE(QFileInfo(*state->savedPath).absolutePath() == QFileInfo(side.folder).absoluteFilePath());
        EXPECT_TRUE(readFile(*state->savedPath) == readFile(source)) << "the file arrives whole";
        EXPECT_TRUE(side.client->media().downloads()->known(QStringLiteral("p2p:") + keyOf(message)));
        EXPECT_EQ(state->verified, kFileSize);
    }

    ClientSlot &_alice = slot();
    ClientSlot &_bob = slot();
};

TEST_F(FileTransfersTest, AShareArrivesAndDownloadsOverTheLanLink) {
    const Pair p = pair();
    const QString source = sourceFile(QStringLiteral("отчёт.bin"), kFileSize);
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, source);
    const P2pFileInfo info = *message.content->p2p();
    EXPECT_EQ(info.name, QStringLiteral("отчёт.bin"));
    EXPECT_EQ(info.size, kFileSize);
    EXPECT_EQ(info.dev, p.a->deviceId());
    ASSERT_TRUE(p.a->transfers->sharing(info.id));

    start(*p.b, message);
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::done)) << stateOf(*p.b, message)->message.value_or(QString()).toStdString();
    EXPECT_TRUE(stateOf(*p.b, message)->viaLan);
    expectReceived(*p.b, message, source);
    EXPECT_TRUE(spinUntil([&] { return p.a->transfers->uploads(info.id).isEmpty(); }));
    EXPECT_EQ(offersIn(*p.a), 1);

    // Once received, a start opens the file instead of fetching it again.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    runSync(p.b->transfers->startDownload(message));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(*stateOf(*p.b, message)->savedPath)});
    EXPECT_EQ(offersIn(*p.a), 1) << "no second transfer";
}

QCoro::Task<std::optional<PickedShare>> picked(std::shared_ptr<std::optional<PickedShare>> choice) {
    co_return *choice;
}

TEST_F(FileTransfersTest, ShareFileSharesWhatThePickerGives) {
    auto choice = std::make_shared<std::optional<PickedShare>>();
    TransferOptions alice = lanOptions();
    alice.pickShare = [choice] { return picked(choice); };
    const Pair p = pair(alice);
    runSync(p.b->client->chats().openThread(p.chat));
    EXPECT_FALSE(runSync(p.a->transfers->shareFile(p.chat))) << "nothing picked";
    const QString path = sourceFile(QStringLiteral("выбранный.txt"), 5000);
    *choice = PickedShare{path, QStringLiteral("выбранный.txt"), 5000, QStringLiteral("text/plain")};
    EXPECT_TRUE(runSync(p.a->transfers->shareFile(p.chat)));
    std::optional<ChatMessage> arrived;
    ASSERT_TRUE(spinUntil([&] { return (arrived = lastShared(*p.b->client, p.chat)).has_value(); }));
    const P2pFileInfo info = *arrived->content->p2p();
    EXPECT_EQ(info.name, QStringLiteral("выбранный.txt"));
    EXPECT_EQ(info.mime, QStringLiteral("text/plain"));
    const std::optional<P2pShare> shared = p.a->transfers->share(info.id);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->at, path);
    EXPECT_EQ(shared->chat, p.chat);

    *choice = PickedShare{path, QStringLiteral("x"), -1, QStringLiteral("text/plain")};
    try {
        runSync(p.a->transfers->shareFile(p.chat));
        ADD_FAILURE() << "a file of unknown size was shared";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Не удалось узнать размер файла"));
    }
}

TEST_F(FileTransfersTest, TwoCardsWithOneIdFromTwoSendersDownloadEachItsOwnFile) {
    const Pair p = pair();
    TransferSide &carol = side(ready(slot(), QStringLiteral("carol")));
    const qint64 group = runSync(p.a->client->groups().create(
        QStringLiteral("Трое"), {p.b->client->me()->user, carol.client->me()->user}));
    ASSERT_TRUE(spinUntil([&] { return p.b->client->chats().byId(group) && carol.client->chats().byId(group); }));
    const QString alices = sourceFile(QStringLiteral("алиса.bin"), 300'000, 1);
    const ChatMessage genuine = shareInto(*p.a, carol, group, alices);

    // Bob copies the share id of Alice's card into a card of his own and
    // serves another file under it.
    const QString bobs = sourceFile(QStringLiteral("боб.bin"), 200'000, 2);
    P2pFileInfo copied = *genuine.content->p2p();
    copied.name = QStringLiteral("боб.bin");
    copied.size = 200'000;
    copied.dev = p.b->deviceId();
    writeShares(p.b->client->prefs(), p.b->client->media().downloads()->key(),
                {P2pShare{copied.id, group, copied.dev, bobs, copied.name, copied.size, copied.mime}});
    runSync(p.b->client->chats().sendP2p(group, copied));
    std::optional<ChatMessage> forged;
    ASSERT_TRUE(spinUntil([&] {
        forged = lastShared(*carol.client, group);
        return forged && forged->senderId == p.b->userId();
    }));

    // Bob's card is built first; Alice's keeps her name, device and file.
    start(carol, *forged);
    start(carol, genuine);
    EXPECT_EQ(stateOf(carol, genuine)->file.name, QStringLiteral("алиса.bin"));
    ASSERT_TRUE(reaches(carol, *forged, DownloadStatus::done));
    ASSERT_TRUE(reaches(carol, genuine, DownloadStatus::done));
    EXPECT_TRUE(readFile(*stateOf(carol, genuine)->savedPath) == readFile(alices));
    EXPECT_TRUE(readFile(*stateOf(carol, *forged)->savedPath) == readFile(bobs));

    // A file recorded by the share id alone, as older versions did, still
    // counts as received for a manager made again.
    Downloads &downloads = *carol.client->media().downloads();
    runSync(downloads.remember(QStringLiteral("p2p:") + idOf(genuine), *stateOf(carol, genuine)->savedPath));
    const QString older = QStringLiteral("p2p:") + keyOf(genuine);
    QString records = carol.client->prefs().downloadRecords(downloads.key()).value_or(QString());
    Json all = Json::parse(records.toStdString());
    all.erase(older.toStdString());
    carol.client->prefs().setDownloadRecords(downloads.key(), QString::fromUtf8(jsonText(all)));
    TazuClient &carolClient = *carol.client;
    drop(carol);
    TransferSide &again = side(carolClient);
    ASSERT_TRUE(reaches(again, genuine, DownloadStatus::done));
    EXPECT_TRUE(readFile(*stateOf(again, genuine)->savedPath) == readFile(alices));
}

TEST_F(FileTransfersTest, WithoutLanAddressesTheDataChannelCarriesTheFile) {
    const Pair p = pair(dataChannelOptions());
    const QString source = sourceFile(QStringLiteral("a.bin"), kFileSize);
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, source);
    start(*p.b, message);
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::done)) << stateOf(*p.b, message)->message.value_or(QString()).toStdString();
    EXPECT_FALSE(stateOf(*p.b, message)->viaLan);
    expectReceived(*p.b, message, source);

    // Alice's second device: the share is the first device's, and it pulls it too.
    ClientSlot &second = slot();
    TransferSide &alice2 = side(newDevice(second, QStringLiteral("alice")));
    runSync(alice2.client->chats().openThread(p.chat));
    std::optional<ChatMessage> seen;
    ASSERT_TRUE(spinUntil([&] { return (seen = lastShared(*alice2.client, p.chat)).has_value(); }));
    EXPECT_FALSE(alice2.transfers->sharing(idOf(*seen)));
    start(alice2, *seen);
    ASSERT_TRUE(reaches(alice2, *seen, DownloadStatus::done)) << stateOf(alice2, *seen)->message.value_or(QString()).toStdString();
    expectReceived(alice2, *seen, source);
}

TEST_F(FileTransfersTest, RefusalsReachTheDownloaderWithTheirTexts) {
    auto log = std::make_shared<SourceLog>();
    // A held download stays silent while a loaded machine sets up the next
    // ones: no side may close it for silence meanwhile.
    TransferOptions patient = lanOptions();
    patient.timings.silenceLimit = std::chrono::seconds(90);
    const Pair p = pair(heldSources(patient, log, 0));

    const ChatMessage stopped = shareInto(*p.a, *p.b, p.chat, sourceFile(QStringLiteral("s.bin"), 1000));
    runSync(p.a->transfers->stopSharing(idOf(stopped)));
    EXPECT_FALSE(p.a->transfers->sharing(idOf(stopped)));
    const QString deletedPath = sourceFile(QStringLiteral("d.bin"), 1000);
    const ChatMessage deleted = shareInto(*p.a, *p.b, p.chat, deletedPath);
    QFile::remove(deletedPath);
    const QString grownPath = sourceFile(QStringLiteral("g.bin"), 1000);
    const ChatMessage grown = shareInto(*p.a, *p.b, p.chat, grownPath);
    ASSERT_TRUE(writeFile(grownPath, QByteArray(1001, 'x')));

    for (const ChatMessage *message : {&stopped, &deleted, &grown}) {
        SCOPED_TRACE(message->content->p2p()->name.toStdString());
        start(*p.b, *message);
        ASSERT_TRUE(reaches(*p.b, *message, DownloadStatus::failed));
        EXPECT_EQ(stateOf(*p.b, *message)->message, kGone);
    }
    EXPECT_TRUE(p.a->transfers->sharing(idOf(deleted))) << "a refused share stays listed";

    // Four downloads held mid-file by Alice's source; a fifth is refused.
    ClientSlot *peers[] = {&slot(), &slot(), &slot(), &slot()};
    QList<ChatMessage> held;
    // What each of them went through, for a failure's message.
    QStringList states;
    const QObject watching;
    const QString shared = sourceFile(QStringLiteral("busy.bin"), 100'000);
    for (int i = 0; i < 4; ++i) {
        TransferSide &peer = side(ready(*peers[i], QStringLiteral("peer%1").arg(i)), patient);
        const qint64 chat = direct(*p.a->client, *peer.client);
        const ChatMessage offered = shareInto(*p.a, peer, chat, shared);
        start(peer, offered);
        held.append(offered);
        const auto state = stateOf(peer, offered);
        QObject::connect(peer.transfers.get(), &FileTransfers::changed, &watching, [&states, state, i] {
            states.append(QStringLiteral("%1: %2 %3").arg(i).arg(int(state->status)).arg(state->message.value_or(QString())));
        });
    }
    ASSERT_TRUE(spinUntil([&] { return log->held == 4; }, 60000)) << log->held << " held; " << states.join(u'|').toStdString();
    const ChatMessage fifth = shareInto(*p.a, *p.b, p.chat, shared);
    start(*p.b, fifth);
    ASSERT_TRUE(reaches(*p.b, fifth, DownloadStatus::failed));
    EXPECT_EQ(stateOf(*p.b, fifth)->message, kBusy);
    log->gate.complete();
}

TEST_F(FileTransfersTest, AnOfferFromAnotherChatIsGoneAndAMemberTheSenderDoesNotShowGetsNoCard) {
    const Pair p = pair();
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, sourceFile(QStringLiteral("c.bin"), 1000));
    // Bob asks for it in another chat he shares with Alice: a group of his.
    const qint64 group = runSync(p.b->client->groups().create(QStringLiteral("Команда"), {p.a->client->me()->user}));
    ASSERT_TRUE(spinUntil([&] { return p.a->client->chats().byId(group).has_value(); }));
    const Json offer{{"k", "fx-offer"}, {"x", "link-1"}, {"id", jsonKey(idOf(message))}, {"sdp", "v=0"}};
    ASSERT_TRUE(runSync(p.b->client->sendSignal(group, p.a->userId(), offer, p.a->deviceId())));
    ASSERT_TRUE(spinUntil([&] { return !p.b->heard.isEmpty(); }));
    EXPECT_EQ(p.b->heard.last().data().value("e", Json()), Json("gone"));

    // Carol joins while Alice hears nothing of it: to Alice she is no member,
    // so Alice's card gets no key for her and is not posted at all.
    ClientSlot &third = slot();
    TransferSide &carol = side(ready(third, QStringLiteral("carol")));
    control(QStringLiteral("/control/frames"), Json{{"t", "chat"}, {"userId", p.a->userId()}, {"mode", "drop"}});
    runSync(p.b->client->groups().addMembers(group, {carol.client->me()->user}));
    ASSERT_TRUE(spinUntil([&] { return carol.client->chats().byId(group).has_value(); }));
    spinFor(300);
    ASSERT_FALSE(p.a->client->chats().byId(group)->memberIds.contains(carol.userId()));
    runSync(carol.client->chats().openThread(group));
    const QFileInfo info(sourceFile(QStringLiteral("g.bin"), 1000));
    runSync(p.a->transfers->sharePicked(
        group, PickedShare{info.absoluteFilePath(), info.fileName(), info.size(), QStringLiteral("application/octet-stream")}));
    const ChatThread &own = p.a->client->chats().thread(group);
    ASSERT_TRUE(spinUntil([&] { return !own.messages.isEmpty() && own.messages.last()->status == MsgStatus::failed; }));
    EXPECT_FALSE(lastShared(*carol.client, group));
}

// A real offer's description, as a downloader's engine makes it.
QString offerSdp(TransferSide &side) {
    const auto pc = runSync(side.rtc->createPeerConnection(Json::array()));
    (void)pc->createDataChannel(QStringLiteral("file"), fileChannelInit());
    const RtcSessionDescription offer = runSync(pc->createOffer(RtcOfferOptions()));
    pc->close();
    return offer.sdp;
}

TEST_F(FileTransfersTest, APeerHoldsFewLinksToOwnSharesAndEachTakesFewCandidates) {
    // Links that never start a transfer stay open meanwhile.
    TransferOptions patient = dataChannelOptions();
    patient.timings.silenceLimit = std::chrono::seconds(90);
    const Pair p = pair(patient);
    TransferSide &carol = side(ready(slot(), QStringLiteral("carol")));
    TransferSide &dave = side(ready(slot(), QStringLiteral("daisy")));
    const qint64 group = runSync(p.a->client->groups().create(
        QStringLiteral("Четверо"), {p.b->client->me()->user, carol.client->me()->user, dave.client->me()->user}));
    ASSERT_TRUE(spinUntil([&] {
        return p.b->client->chats().byId(group) && carol.client->chats().byId(group) && dave.client->chats().byId(group);
    }));
    const ChatMessage one = shareInto(*p.a, *p.b, group, sourceFile(QStringLiteral("one.bin"), 1000));
    const ChatMessage two = shareInto(*p.a, *p.b, group, sourceFile(QStringLiteral("two.bin"), 1000));
    const QString sdp = offerSdp(*p.b);
    int n = 0;
    // What Alice says to one more offer: "answer" or the refusal's code.
    const auto ask = [&](TransferSide &from, const ChatMessage &message) {
        const Json x = QStringLiteral("cap-%1").arg(n++).toStdString();
        const Json offer{{"k", "fx-offer"}, {"x", x}, {"id", jsonKey(idOf(message))}, {"sdp", jsonKey(sdp)}};
        EXPECT_TRUE(runSync(from.client->sendSignal(group, p.a->userId(), offer, p.a->deviceId())));
        std::string said;
        EXPECT_TRUE(spinUntil([&] {
            for (const PeerSignal &heard : from.heard) {
                if (heard.data().value("x", Json()) != x) {
                    continue;
                }
                if (heard.kind() == QStringLiteral("fx-answer")) {
                    said = "answer";
                } else if (heard.kind() == QStringLiteral("fx-err")) {
                    said = heard.data().value("e", std::string());
                }
            }
            return !said.empty();
        })) << x;
        return said;
    };
    for (int i = 0; i < ShareServer::maxPeerLinks; ++i) {
        ASSERT_EQ(ask(*p.b, one), "answer");
    }
    EXPECT_EQ(ask(*p.b, two), "busy") << "the peer's links are full, whatever the share";
    for (int i = ShareServer::maxPeerLinks; i < ShareServer::maxShareLinks; ++i) {
        ASSERT_EQ(ask(carol, one), "answer");
    }
    EXPECT_EQ(ask(dave, one), "busy") << "the share's links are full";
    EXPECT_EQ(ask(dave, two), "answer");

    // One link takes as many remote candidates as a call, and says once
    // that it skips the rest.
    StderrCapture printed;
    const Json candidate{{"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"}, {"sdpMid", "0"},
                         {"sdpMLineIndex", 0}};
    for (int i = 0; i <= TransferLinks::maxLinkCandidates + 1; ++i) {
        const Json ice{{"k", "fx-ice"}, {"x", "cap-0"}, {"c", candidate}};
        ASSERT_TRUE(runSync(p.b->client->sendSignal(group, p.a->userId(), ice, p.a->deviceId())));
    }
    const QString skipped = QStringLiteral("больше %1 ICE-кандидатов").arg(TransferLinks::maxLinkCandidates);
    QString lines;
    EXPECT_TRUE(spinUntil([&] {
        lines = QString::fromUtf8(printed.text());
        return lines.contains(skipped);
    })) << lines.toStdString();
    EXPECT_EQ(lines.count(skipped), 1);
}

TEST_F(FileTransfersTest, PauseKeepsThePartResumeContinuesCancelDeletes) {
    auto log = std::make_shared<SourceLog>();
    const Pair p = pair(heldSources(dataChannelOptions(), log, kBlock));
    const QString source = sourceFile(QStringLiteral("p.bin"), kFileSize);
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, source);
    const QString id = keyOf(message);
    const auto state = stateOf(*p.b, message);
    start(*p.b, message);
    ASSERT_TRUE(spinUntil([&] { return storedOffset(*p.b, message) == kBlock; }, 60000)) << state->verified;

    runSync(p.b->transfers->pause(id));
    EXPECT_EQ(state->status, DownloadStatus::paused);
    const Json records = recordsOf(*p.b);
    ASSERT_TRUE(records.contains(id.toStdString()));
    const QString target = QString::fromStdString(records[id.toStdString()]["target"].get<std::string>());
    EXPECT_EQ(records[id.toStdString()]["verified"], kBlock);
    EXPECT_TRUE(QFile::exists(target + QStringLiteral(".tazupart")));

    // A Bob client made again over the same settings and folder resumes.
    drop(*p.b);
    close(_bob);
    TazuClient &bob = open(_bob, true);
    ASSERT_TRUE(spinUntil([&] { return bob.e2e().ready() && bob.chats().loaded(); }));
    waitOnline(bob);
    TransferSide &again = side(bob);
    resumesAtTheFirstBlock(again, message, *log, source);
    if (HasFatalFailure()) {
        return;
    }

    // Cancel of a paused download deletes the part and its record.
    const ChatMessage other = shareInto(*p.a, again, p.chat, source);
    log->holdFrom = kBlock;
    log->gate = Completer<void>();
    const auto second = stateOf(again, other);
    start(again, other);
    ASSERT_TRUE(spinUntil([&] { return storedOffset(again, other) == kBlock; }, 60000));
    runSync(again.transfers->pause(keyOf(other)));
    const QStringList parts = QDir(again.folder).entryList({QStringLiteral("*.tazupart")});
    ASSERT_EQ(parts.size(), 1);
    runSync(again.transfers->cancel(keyOf(other)));
    log->gate.complete();
    EXPECT_EQ(second->status, DownloadStatus::idle);
    EXPECT_EQ(second->verified, 0);
    EXPECT_TRUE(QDir(again.folder).entryList({QStringLiteral("*.tazupart")}).isEmpty());
    EXPECT_EQ(storedOffset(again, other), -1);
}

TEST_F(FileTransfersTest, ACrashInsideABlockResumesFromItsStartWithTheSourceBytes) {
    constexpr qint64 kInto = 1'048'576;
    auto log = std::make_shared<SourceLog>();
    const Pair p = pair(heldSources(lanOptions(), log, kBlock + kInto));
    const QString source = sourceFile(QStringLiteral("c.bin"), kFileSize);
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, source);
    const auto state = stateOf(*p.b, message);
    start(*p.b, message);
    // The first block is checked; the start of the second arrived unchecked.
    ASSERT_TRUE(spinUntil([&] { return state->received == kBlock + kInto; }, 60000)) << state->received;
    // The block's record follows its sync, which runs beside the writes after it.
    ASSERT_TRUE(spinUntil([&] { return storedOffset(*p.b, message) == kBlock; }, 60000));
    EXPECT_EQ(state->verified, kBlock) << "only the stored offset counts as verified";
    const QString part = QString::fromStdString(recordsOf(*p.b)[keyOf(message).toStdString()]["target"].get<std::string>()) +
                         QStringLiteral(".tazupart");

    // The transfers end there as with the program, and the unchecked bytes
    // on disk are not the source's, as after a torn write.
    TazuClient &bob = *p.b->client;
    drop(*p.b);
    QFile torn(part);
    ASSERT_TRUE(torn.open(QIODevice::ReadWrite));
    ASSERT_EQ(torn.size(), kBlock + kInto);
    ASSERT_TRUE(torn.seek(kBlock));
    ASSERT_EQ(torn.write(QByteArray(kInto, 'x')), kInto);
    torn.close();

    // A manager made again over the same settings and folder resumes.
    resumesAtTheFirstBlock(side(bob), message, *log, source);
}

TEST_F(FileTransfersTest, ADownloadWaitsForTheSenderAndStartsWhenItReturns) {
    const Pair p = pair();
    const QString source = sourceFile(QStringLiteral("w.bin"), 300'000);
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, source);
    drop(*p.a);
    close(_alice);
    ASSERT_TRUE(spinUntil([&] {
        const auto alice = p.b->client->users().cached(message.senderId);
        return alice && !alice->online;
    }));
    start(*p.b, message);
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::waiting));
    EXPECT_EQ(stateOf(*p.b, message)->message,
              QStringLiteral("Отправитель сейчас не в сети — скачивание начнётся, когда он появится"));

    TazuClient &alice = open(_alice, true);
    side(alice);
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::done)) << stateOf(*p.b, message)->message.value_or(QString()).toStdString();
    EXPECT_TRUE(readFile(*stateOf(*p.b, message)->savedPath) == readFile(source));
}

TEST_F(FileTransfersTest, AnOnlineSenderWhoseSignalsAreLostDoesNotAnswer) {
    const Pair p = pair();
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, sourceFile(QStringLiteral("q.bin"), 1000));
    control(QStringLiteral("/control/frames"), Json{{"t", "signal"}, {"userId", p.a->userId()}, {"mode", "drop"}});
    start(*p.b, message);
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::waiting));
    EXPECT_EQ(stateOf(*p.b, message)->message,
              QStringLiteral("Устройство, где лежит файл, не отвечает — скачивание начнётся, когда оно появится в сети"));
}

TEST_F(FileTransfersTest, ADeviceThatDidNotAnswerIsAskedAgainWhileItsUserStaysOnline) {
    const Pair p = pair();
    const QString source = sourceFile(QStringLiteral("s.bin"), 1000);
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, source);
    // Only the first offer is lost: Alice stays online all along.
    control(QStringLiteral("/control/frames"),
            Json{{"t", "signal"}, {"userId", p.a->userId()}, {"mode", "drop"}, {"count", 1}});
    start(*p.b, message);
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::waiting));
    EXPECT_EQ(stateOf(*p.b, message)->message,
              QStringLiteral("Устройство, где лежит файл, не отвечает — скачивание начнётся, когда оно появится в сети"));
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::done)) << stateOf(*p.b, message)->message.value_or(QString()).toStdString();
    EXPECT_TRUE(readFile(*stateOf(*p.b, message)->savedPath) == readFile(source));
}

// A loaded machine may answer an offer later than the quick limit: the
// download would then wait for a silent device, a delay of another kind
// than the retries counted here.
constexpr std::chrono::milliseconds kPatientAnswer{30'000};

TEST_F(FileTransfersTest, BrokenTransfersRetryWithGrowingDelaysThenPause) {
    TransferOptions bob = dataChannelOptions();
    bob.wrapChannel = breakAfter(100'000);
    bob.timings.answerLimit = kPatientAnswer;
    const Pair p = pair(dataChannelOptions(), bob);
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, sourceFile(QStringLiteral("r.bin"), 2'000'000));
    const auto state = stateOf(*p.b, message);
    const RetryDelays retries(*p.b->transfers, state);
    start(*p.b, message);
    ASSERT_TRUE(spinUntil([&] { return state->status == DownloadStatus::paused; }, 120000))
        << state->message.value_or(QString()).toStdString();
    EXPECT_EQ(retries.delays, (QList<int>{100, 200, 300, 400, 500}));
    EXPECT_TRUE(state->message.value_or(QString()).endsWith(QStringLiteral(". Нажмите «Продолжить»")))
        << state->message.value_or(QString()).toStdString();
    // Alice does not see a connection that Bob closed mid-stream; told of
    // each break, she ends her upload at once and has a place for the retry.
    EXPECT_TRUE(spinUntil([&] { return heardOf(*p.a, QStringLiteral("fx-bye")) == 6; }));
    EXPECT_TRUE(spinUntil([&] { return p.a->transfers->uploads(idOf(message)).isEmpty(); }));
}

TEST_F(FileTransfersTest, ConnectFailuresCountTowardsTheSameRetries) {
    // Alice's first engine gathers on an address no interface has: the data
    // channel never opens and the watchdog gives up on the link. The limit
    // still leaves a loaded machine time to open the later, working links:
    // one that timed out would count as a failed connect and pause early.
    TransferOptions bob = dataChannelOptions();
    bob.wrapChannel = breakAfter(100'000);
    bob.timings.silenceLimit = std::chrono::milliseconds(4000);
    bob.timings.watchdogTick = std::chrono::milliseconds(100);
    bob.timings.connectRetryStep = std::chrono::milliseconds(600);
    bob.timings.answerLimit = kPatientAnswer;
    TazuClient &a = ready(_alice, QStringLiteral("alice"));
    TazuClient &b = ready(_bob, QStringLiteral("bobby"));
    const qint64 chat = direct(a, b);
    TransferSide *alice = &side(a, dataChannelOptions(), QStringLiteral("192.0.2.1"));
    TransferSide &fetching = side(b, bob);
    const ChatMessage message = shareInto(*alice, fetching, chat, sourceFile(QStringLiteral("f.bin"), 2'000'000));
    const auto state = stateOf(fetching, message);
    const RetryDelays retries(*fetching.transfers, state);
    start(fetching, message);
    ASSERT_TRUE(spinUntil([&] { return retries.delays.size() == 2; }, 60000)) << retries.delays.size();
    EXPECT_EQ(state->message, QStringLiteral("Не получилось соединиться — пробую ещё раз…"));
    drop(*alice);
    alice = &side(a, dataChannelOptions());
    ASSERT_TRUE(spinUntil([&] { return state->status == DownloadStatus::paused; }, 120000));
    EXPECT_EQ(retries.delays, (QList<int>{600, 1200, 300, 400, 500}));
}

TEST_F(FileTransfersTest, ARevokedSharingDeviceFailsTheStartAtOnce) {
    const Pair p = pair();
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, sourceFile(QStringLiteral("v.bin"), 1000));
    control(QStringLiteral("/control/sessions/revoke"), Json{{"deviceId", p.a->deviceId()}});
    drop(*p.b);
    TazuClient &bob = open(_bob, true);
    ASSERT_TRUE(spinUntil([&] { return bob.e2e().ready() && bob.chats().loaded(); }));
    TransferSide &again = side(bob);
    runSync(again.transfers->startDownload(message));
    EXPECT_EQ(stateOf(again, message)->status, DownloadStatus::failed);
    EXPECT_EQ(stateOf(again, message)->message, kDeviceGone);
}

TEST_F(FileTransfersTest, TwoQuickStartsMakeOneLinkAndStraySignalsChangeNothing) {
    auto log = std::make_shared<SourceLog>();
    // A held download stays silent while a loaded machine sets up the next
    // ones: no side may close it for silence meanwhile.
    TransferOptions patient = lanOptions();
    patient.timings.silenceLimit = std::chrono::seconds(90);
    const Pair p = pair(heldSources(patient, log, 0), patient);
    const QString source = sourceFile(QStringLiteral("t.bin"), 300'000);
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, source);
    start(*p.b, message);
    start(*p.b, message);
    // Every piece of the file is read ahead and held.
    ASSERT_TRUE(spinUntil([&] { return log->held >= 1; }, 60000));
    ASSERT_EQ(offersIn(*p.a), 1);
    const Json x = p.a->heard.first().data()["x"];

    // The live link's id from another device of Alice, and an unknown id
    // from Alice herself, change nothing.
    ClientSlot &second = slot();
    TazuClient &alice2 = newDevice(second, QStringLiteral("alice"));
    for (const char *kind : {"fx-err", "fx-bye", "fx-answer"}) {
        const Json stray{{"k", kind}, {"x", x}, {"e", "busy"}, {"sdp", "v=0"}};
        ASSERT_TRUE(runSync(alice2.sendSignal(p.chat, p.b->userId(), stray, std::nullopt)));
        const Json unknown{{"k", kind}, {"x", "no-such-link"}, {"e", "busy"}, {"sdp", "v=0"}};
        ASSERT_TRUE(runSync(p.a->client->sendSignal(p.chat, p.b->userId(), unknown, std::nullopt)));
    }
    // A number beyond 64 bits fails the one signal, nothing else.
    {
        StderrCapture printed;
        const Json huge = Json::parse(R"({"k": "fx-ice", "c": {"candidate": "candidate:1 1 UDP 1 127.0.0.1 9 typ host",
                                          "sdpMLineIndex": 99999999999999999999}})");
        Json ice = huge;
        ice["x"] = x;
        ASSERT_TRUE(runSync(p.a->client->sendSignal(p.chat, p.b->userId(), ice, std::nullopt)));
        QString lines;
        EXPECT_TRUE(spinUntil([&] {
            lines = QString::fromUtf8(printed.text());
            return lines.contains(QStringLiteral("сигнал файла: поле"));
        })) << lines.toStdString();
    }
    EXPECT_EQ(stateOf(*p.b, message)->status, DownloadStatus::receiving);
    EXPECT_FALSE(stateOf(*p.b, message)->message.has_value());

    log->gate.complete();
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::done));
    EXPECT_EQ(offersIn(*p.a), 1);
    EXPECT_TRUE(readFile(*stateOf(*p.b, message)->savedPath) == readFile(source));
}

TEST_F(FileTransfersTest, AnAccountSwitchDropsTheLinksAndStates) {
    auto log = std::make_shared<SourceLog>();
    const Pair p = pair(heldSources(dataChannelOptions(), log, 0));
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, sourceFile(QStringLiteral("x.bin"), 100'000));
    const auto state = stateOf(*p.b, message);
    start(*p.b, message);
    ASSERT_TRUE(spinUntil([&] { return log->held == 1; }));
    ASSERT_EQ(p.a->transfers->uploads(idOf(message)).size(), 1);
    runSync(p.b->client->logout());
    ASSERT_TRUE(spinUntil([&] { return stateOf(*p.b, message) != state; }));
    EXPECT_EQ(stateOf(*p.b, message)->status, DownloadStatus::idle);
    log->gate.complete();
    EXPECT_TRUE(spinUntil([&] { return p.a->transfers->uploads(idOf(message)).isEmpty(); }))
        << "Bob's side of the link is gone";
}

TEST_F(FileTransfersTest, AMediaOfferWithAnyOtherIdIsGoneWithoutAServerCall) {
    const Pair p = pair();
    const QString digits = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QStringList ids{QStringLiteral("media:../../users/me"),
                          QStringLiteral("media:") + digits + QStringLiteral("?x=1"),
                          QStringLiteral("media:") + digits.left(31),
                          QStringLiteral("media:") + digits.toUpper(),
                          QStringLiteral("media:") + digits + QStringLiteral("/sources")};
    int n = 0;
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const Json offer{{"k", "fx-offer"}, {"x", QStringLiteral("m-%1").arg(n++).toStdString()},
                         {"id", id.toStdString()}, {"sdp", "v=0"}, {"lan", true}};
        ASSERT_TRUE(runSync(p.b->client->sendSignal(p.chat, p.a->userId(), offer, p.a->deviceId())));
        ASSERT_TRUE(spinUntil([&] { return p.b->heard.size() == n; }));
        EXPECT_EQ(p.b->heard.last().data().value("e", Json()), Json("gone"));
    }
    for (const Json &entry : log()) {
        EXPECT_FALSE(QString::fromStdString(entry.value("path", std::string())).endsWith(QStringLiteral("/authorize")));
    }
}

TEST_F(FileTransfersTest, TheScreenStaysAwakeWhileTransfersRun) {
    PrivateBus bus;
    FakeScreenSaver saver;
    const Pair p = pair();
    const ChatMessage message = shareInto(*p.a, *p.b, p.chat, sourceFile(QStringLiteral("k.bin"), kFileSize));
    start(*p.b, message);
    ASSERT_TRUE(reaches(*p.b, message, DownloadStatus::done));
    EXPECT_TRUE(saver.sees({QStringLiteral("Inhibit 1"), QStringLiteral("UnInhibit 1")}));
}

} // namespace
} // namespace tazu::test
