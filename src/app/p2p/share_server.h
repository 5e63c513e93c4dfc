#pragma once

#include "app/p2p/transfer_link.h"
#include "app/p2p/transfer_options.h"
#include "app/p2p/transfer_protocol.h"
#include "app/p2p/transfer_records.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class AccountContext;
class ChatsModel;
class MediaService;
class PeerSignal;
class Prefs;
class RtcDataChannel;
class SignedInSession;
class TransferLinks;

// The serving side of direct transfers: which offers of the user's shares
// and of cached media are accepted, and sending the file over the link.
class ShareServer final : public QObject {
    Q_OBJECT

public:
    static constexpr int maxUploads = 4;
    static constexpr int maxReplicaLinks = 8;
    // Open links to the device's own shares: each holds a peer connection
    // and maybe a listener whether or not its transfer ever starts.
    static constexpr int maxShareLinks = 8;
    static constexpr int maxPeerLinks = 4;
    // The share id of a served media replica begins with it.
    static const QString mediaPrefix;

    // The user's share of that id, if any.
    using FindShare = std::function<std::optional<P2pShare>(const QString &id)>;

    struct Needs {
        SignedInSession &session;
        AccountContext &account;
        Prefs &prefs;
        MediaService &media;
        ChatsModel &chats;
    };

    ShareServer(Needs needs, TransferLinks &links, TransferContext context, FindShare findShare);

    // An offer of a new link.
    QCoro::Task<void> onOffer(PeerSignal signal);
    [[nodiscard]] QList<UploadState> uploads(const QString &id) const;
    // Whether an upload runs.
    [[nodiscard]] bool busy() const { return !_uploads.isEmpty(); }
    // Forgets the uploads of an account that is gone.
    void forget() { _uploads.clear(); }

private:
    QCoro::Task<void> _refuse(PeerSignal signal, QString error);
    QCoro::Task<void> _answerOffer(TransferLinkPtr link, UploadState upload, QString sdp, bool lan);
    void _adoptDataChannel(TransferLinkPtr link, std::shared_ptr<RtcDataChannel> channel, UploadState upload);
    QCoro::Task<void> _serveLan(TransferLinkPtr link, std::shared_ptr<LanServer> server, UploadState upload);
    QCoro::Task<void> _serve(TransferLinkPtr link, std::shared_ptr<TransferChannel> channel, UploadState upload,
                             bool lan = false);
    QCoro::Task<void> _send(TransferLinkPtr link, std::shared_ptr<TransferChannel> channel,
                            std::shared_ptr<FileSource> source, std::shared_ptr<UploadState> upload,
                            TransferProtocol protocol);
    [[nodiscard]] int _runningUploads() const;
    // Whether the open links to own shares reach the cap of the share or of the peer.
    [[nodiscard]] bool _ownLinksFull(const QString &shareId, qint64 peer) const;

    Needs _needs;
    TransferLinks &_links;
    TransferContext _context;
    FindShare _findShare;
    QHash<QString, QList<std::shared_ptr<UploadState>>> _uploads;
    // Replica offers between their admission check and their link.
    std::shared_ptr<int> _replicaOffers = std::make_shared<int>(0);
};

} // namespace tazu
