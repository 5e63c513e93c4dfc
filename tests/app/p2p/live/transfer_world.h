#pragma once

#include "app/state/chats/chats_world.h"
#include "fixtures/client_needs.h"

#include "app/net/peer_signal.h"
#include "app/p2p/file_transfers.h"
#include "app/rtc/rtc_engine.h"

#include <QList>

#include <memory>

namespace tazu::test {

// One client's transfer manager, with its own engine on 127.0.0.1 and its
// own download folder.
struct TransferSide {
    TazuClient *client = nullptr;
    std::unique_ptr<RtcEngine> rtc;
    std::unique_ptr<ClientNeeds> needs;
    std::unique_ptr<FileTransfers> transfers;
    QString folder;
    // Every transfer signal this client received, in order.
    QList<PeerSignal> heard;

    [[nodiscard]] qint64 userId() const;
    [[nodiscard]] qint64 deviceId() const;
};

// Clients with transfer managers against the stand-in, with timings
// shrunk so that a waiting download and the retries play out in seconds.
class TransferWorld : public ChatsWorld {
protected:
    void TearDown() override;

    [[nodiscard]] static TransferTimings quickTimings();
    // Offers 127.0.0.1 to downloaders on the local network, who may connect to it.
    [[nodiscard]] static TransferOptions lanOptions();
    // Offers no local-network address: downloads run over a data channel.
    [[nodiscard]] static TransferOptions dataChannelOptions();

    // A transfer manager over the client; the folder is shared by every
    // manager made for the same slot.
    // `iceAddress` is where its engine gathers candidates.
    TransferSide &side(TazuClient &client, TransferOptions options = lanOptions(),
                       const QString &iceAddress = QStringLiteral("127.0.0.1"));
    // Drops the manager of the side (as the end of the program would).
    void drop(TransferSide &side);

    // A file of random bytes in the test's folder.
    QString sourceFile(const QString &name, qint64 size, quint32 seed = 7);
    // Shares the file into the chat and gives the message the other side received.
    ChatMessage shareInto(TransferSide &from, TransferSide &to, qint64 chatId, const QString &path);
    // The p2p message that arrived in the chat last.
    [[nodiscard]] static std::optional<ChatMessage> lastShared(TazuClient &client, qint64 chatId);
    // Starts a download and waits until it leaves the starting steps.
    void start(TransferSide &side, const ChatMessage &message);
    // The status reached within the time.
    bool reaches(TransferSide &side, const ChatMessage &message, DownloadStatus status, int ms = 60000);

    std::vector<std::unique_ptr<TransferSide>> _sides;
};

} // namespace tazu::test
