/*
 * Builds transfer managers for test clients and drives a share and its download between them.
 * side() gives a client its own engine and manager, and shareInto() sends a file from one side and
 * returns the message as the other side holds it. start() and reaches() then take that message to
 * run and watch the download there. An entry stays in _sides even after drop() has emptied it, so
 * references handed out by side() hold for the whole test.
 */
#include "app/p2p/live/transfer_world.h"

#include "app/data/message_content.h"
#include "app/p2p/support/transfer_test_support.h"
#include "app/prefs.h"
#include "app/state/chat_thread.h"
#include "app/state/e2e_model.h"
#include "app/support/test_files.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace tazu::test {

qint64 TransferSide::userId() const {
    return client->me()->user.id;
}

qint64 TransferSide::deviceId() const {
    return client->e2e().engine()->deviceId();
}

void TransferWorld::TearDown() {
    // A side the test has already dropped has no manager left, so drop() passes over it.
    for (auto &made : _sides) {
        drop(*made);
    }
    spinFor(300);
    ChatsWorld::TearDown();
}

TransferTimings TransferWorld::quickTimings() {
    TransferTimings timings;
    timings.answerLimit = std::chrono::milliseconds(2500);
    timings.silentDeviceRetry = std::chrono::milliseconds(500);
    timings.watchdogTick = std::chrono::milliseconds(250);
    // Spans 24 watchdog ticks (6000 / 250).
    timings.silenceLimit = std::chrono::milliseconds(6000);
    timings.transferRetryStep = std::chrono::milliseconds(100);
    timings.connectRetryStep = std::chrono::milliseconds(150);
    timings.progressNotify = std::chrono::milliseconds(50);
    return timings;
}

TransferOptions TransferWorld::lanOptions() {
    TransferOptions options;
    options.timings = quickTimings();
    options.lanAddresses = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
    // The one address offered is a loopback address, so loopback has to be admitted as a target.
    options.lanTargets = LanTargets::loopbackToo;
    return options;
}

TransferOptions TransferWorld::dataChannelOptions() {
    TransferOptions options = lanOptions();
    // Only the address list differs from lanOptions(): with nothing to dial, the timings and the
    // target rule stay the same.
    options.lanAddresses = [] { return QStringList(); };
    return options;
}

TransferSide &TransferWorld::side(TazuClient &client, TransferOptions options, const QString &iceAddress) {
    auto made = std::make_unique<TransferSide>();
    made->client = &client;
    RtcEngineOptions rtc;
    rtc.localAddresses = {iceAddress};
    made->rtc = std::make_unique<RtcEngine>(rtc);
    if (const std::optional<QString> chosen = client.prefs().downloadFolder()) {
        made->folder = *chosen;
    } else {
        // Numbered by the entries made so far, the first being downloads-0. Dropped sides still
        // count, so a number is not reused. Saving the folder in the prefs lets a later manager
        // for the same client find it.
        made->folder = _dir.filePath(QStringLiteral("downloads-%1").arg(_sides.size()));
        QDir().mkpath(made->folder);
        client.prefs().setDownloadFolder(made->folder);
    }
    made->needs = std::make_unique<ClientNeeds>(client);
    // The manager works on the engine and needs by reference, so both are built first.
    made->transfers = std::make_unique<FileTransfers>(made->needs->transfers(), *made->rtc, std::move(options));
    TransferSide *raw = made.get();
    // The manager is the context object, so recording ends when drop() destroys it. The raw
    // pointer stays good because moving the unique_ptr does not move the side.
    QObject::connect(&client, &TazuClient::peerSignal, made->transfers.get(), [raw](const PeerSignal &signal) {
        if (signal.kind().startsWith(QStringLiteral("fx-"))) {
            raw->heard.append(signal);
        }
    });
    _sides.push_back(std::move(made));
    return *_sides.back();
}

void TransferWorld::drop(TransferSide &side) {
    if (side.transfers) {
        side.transfers.reset();
        // The manager goes first and the event loop runs for a while before the engine it used is
        // destroyed. The client, folder and heard signals remain readable, but start() and
        // reaches() need a live manager.
        spinFor(200);
        side.rtc.reset();
    }
}

QString TransferWorld::sourceFile(const QString &name, qint64 size, quint32 seed) {
    const QString path = _dir.filePath(QStringLiteral("shared/") + name);
    // The name may hold subfolders, so the parent of the full path is created.
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(writeFile(path, randomBytes(size, seed)));
    return path;
}

std::optional<ChatMessage> TransferWorld::lastShared(TazuClient &client, qint64 chatId) {
    const ChatThread &thread = client.chats().thread(chatId);
    // Walks from the newest end, skipping empty entries and messages without p2p content, and
    // returns a copy.
    for (auto it = thread.messages.crbegin(); it != thread.messages.crend(); ++it) {
        if (*it && (*it)->content && (*it)->content->p2p()) {
            return **it;
        }
    }
    return std::nullopt;
}

ChatMessage TransferWorld::shareInto(TransferSide &from, TransferSide &to, qint64 chatId, const QString &path) {
    runSync(to.client->chats().openThread(chatId));
    // Taken before sharing, so that an earlier share in the same chat is not mistaken for the new
    // one: the wait ends only when the id differs.
    const std::optional<ChatMessage> before = lastShared(*to.client, chatId);
    const QFileInfo info(path);
    runSync(from.transfers->sharePicked(
        chatId, PickedShare{info.absoluteFilePath(), info.fileName(), info.size(),
                            QMimeDatabase().mimeTypeForFile(info).name()}));
    std::optional<ChatMessage> arrived;
    EXPECT_TRUE(spinUntil([&] {
        arrived = lastShared(*to.client, chatId);
        return arrived && (!before || arrived->content->p2p()->id != before->content->p2p()->id);
    }));
    // On a timeout the failure is already recorded, and the caller gets a bare message of this
    // chat.
    return arrived.value_or(ChatMessage(chatId, QString(), 0, 0, 0));
}

void TransferWorld::start(TransferSide &side, const ChatMessage &message) {
    startDetached(side.transfers->startDownload(message), QStringLiteral("скачивание"));
}

bool TransferWorld::reaches(TransferSide &side, const ChatMessage &message, DownloadStatus status, int ms) {
    // The state is fetched once and watched as the manager updates it. A status that comes and
    // goes between two checks can be missed.
    const auto state = side.transfers->stateOf(message);
    return spinUntil([&] { return state->status == status; }, ms);
}

} // namespace tazu::test
