#pragma once

// The transfer manager's link record, shared by its source files only.

#include "app/p2p/file_source.h"
#include "app/p2p/lan_link.h"
#include "app/p2p/transfer_channels.h"
#include "app/p2p/transfer_signals.h"
#include "app/rtc/rtc_types.h"
#include "util/completer.h"

#include <QElapsedTimer>

#include <memory>
#include <optional>

namespace tazu {

class RtcDataChannel;
class RtcPeerConnection;

// One transfer session between this device and one device of one peer.
class TransferLink final {
public:
    TransferLink(QString x, qint64 chat, qint64 peer, qint64 device)
        : x(std::move(x)), chat(chat), peer(peer), device(device) {
        lastActivity.start();
    }

    // Runs once; closes everything the link holds, ignoring every error.
    QCoro::Task<void> close();
    void touch() { lastActivity.restart(); }

    QString x;
    qint64 chat = 0;
    qint64 peer = 0;
    qint64 device = 0;
    std::shared_ptr<RtcPeerConnection> pc;
    std::shared_ptr<RtcDataChannel> dc;
    // The transfer channel over `dc`, kept here until a transfer takes it.
    std::shared_ptr<DcChannel> dcChannel;
    std::shared_ptr<TransferSignals> signalQueue;
    bool answered = false;
    QList<RtcIceCandidate> pendingIce;
    // Every candidate the peer sent, taken or not.
    int remoteIce = 0;
    Completer<void> answer;
    bool closed = false;
    bool started = false;
    std::shared_ptr<TransferChannel> channel;
    std::shared_ptr<FileSource> source;
    std::shared_ptr<LanServer> lanServer;
    bool served = false;
    std::optional<LanOffer> lan;
    std::optional<Completer<bool>> lanAttempt;
    QElapsedTimer lastActivity;
};

} // namespace tazu
