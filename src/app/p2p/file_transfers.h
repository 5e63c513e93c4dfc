#pragma once

#include "app/data/chat_message.h"
#include "app/p2p/file_source.h"
#include "app/p2p/lan_link.h"
#include "app/p2p/transfer_protocol.h"
#include "app/p2p/transfer_records.h"
#include "app/p2p/transfer_timings.h"
#include "app/data/media_ref.h"
#include "util/async_mutex.h"
#include "util/completer.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tazu {

class KeepAwake;
class ReceiveSink;
class PeerSignal;
class RtcDataChannel;
class RtcEngine;
class RtcPeerConnection;
class TazuClient;
class TransferChannel;
class TransferLink;

// What start-up (or a test) gives the transfer manager besides the client.
struct TransferOptions {
    using PickShare = std::function<QCoro::Task<std::optional<PickedShare>>()>;
    using WrapSource = std::function<std::shared_ptr<FileSource>(std::shared_ptr<FileSource>)>;
    using WrapChannel = std::function<std::shared_ptr<TransferChannel>(std::shared_ptr<TransferChannel>)>;

    TransferTimings timings;
    // The addresses offered to a downloader on the local network; unset: the system's.
    AddressSource lanAddresses;
    // Which offered addresses downloads connect to; loopback only for two
    // managers on one machine in tests.
    LanTargets lanTargets = LanTargets::network;
    // The file dialog of "Файл напрямую"; unset: nothing is ever picked.
    PickShare pickShare;
    // Test hooks: wrap the source a share is served from, and the channel a
    // download was chosen to run over.
    WrapSource wrapSource;
    WrapChannel wrapChannel;
};

// The process-wide manager of direct transfers: the user's shares, the
// serving side of every link and the downloads. Made once at start-up and
// kept until the process ends.
class FileTransfers final : public QObject {
    Q_OBJECT

public:
    static constexpr int maxUploads = 4;
    static constexpr int maxReplicaLinks = 8;
    // Open links to the device's own shares: each holds a peer connection
    // and maybe a listener whether or not its transfer ever starts.
    static constexpr int maxShareLinks = 8;
    static constexpr int maxPeerLinks = 4;
    // Remote candidates one link takes, as a call does.
    static constexpr int maxLinkCandidates = 128;
    static constexpr int maxTransferRetries = 5;
    static constexpr int maxConnectRetries = 3;
    static constexpr int maxReplicaFetches = 2;
    static constexpr int maxReplicaSources = 3;
    static constexpr int replicaBatch = 200;

    FileTransfers(TazuClient &client, RtcEngine &rtc, TransferOptions options = {});
    ~FileTransfers() override;

    // --- Sharing ---
    // Picks a file and shares it into the chat; false when nothing was picked.
    QCoro::Task<bool> shareFile(qint64 chatId, std::optional<qint64> replyTo = std::nullopt);
    QCoro::Task<void> sharePicked(qint64 chatId, PickedShare picked, std::optional<qint64> replyTo = std::nullopt);
    [[nodiscard]] std::optional<P2pShare> share(const QString &id) const;
    [[nodiscard]] bool sharing(const QString &id) const { return share(id).has_value(); }
    [[nodiscard]] QList<UploadState> uploads(const QString &id) const;
    QCoro::Task<void> stopSharing(QString id);
    QCoro::Task<void> dropStaleShares();

    // --- Downloading ---
    // The state of the message's file card, made when missing; none for a
    // message without a direct-transfer file.
    [[nodiscard]] std::shared_ptr<DownloadState> stateOf(const ChatMessage &message);
    QCoro::Task<void> startDownload(ChatMessage message);
    // By the state's key (DownloadState::key).
    QCoro::Task<void> pause(QString key);
    QCoro::Task<void> cancel(QString key);

    // --- Media replicas ---
    // Tells the server which encrypted media this device holds; callers
    // during a pass share it and cause exactly one more pass.
    QCoro::Task<void> announceReplicas();
    // Empties the encrypted media cache, stops every replica transfer and
    // announces the empty list.
    QCoro::Task<void> clearMediaCache();

    void dispose();

signals:
    void changed();

private:
    using Link = TransferLink;
    using LinkPtr = std::shared_ptr<Link>;
    using StatePtr = std::shared_ptr<DownloadState>;

    // Signals and links.
    void _onSignal(const PeerSignal &signal);
    QCoro::Task<void> _handleInTurn(PeerSignal signal);
    QCoro::Task<void> _handle(PeerSignal signal);
    QCoro::Task<void> _onAnswer(LinkPtr link, PeerSignal signal);
    QCoro::Task<void> _onError(LinkPtr link, PeerSignal signal);
    QCoro::Task<void> _flushIce(LinkPtr link);
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> _newPc(LinkPtr link);
    QCoro::Task<Json> _iceServers();
    QCoro::Task<void> _drop(LinkPtr link);
    QCoro::Task<void> _bye(LinkPtr link);
    [[nodiscard]] std::optional<QString> _currentScope() const;
    [[nodiscard]] qint64 _deviceId() const;
    [[nodiscard]] Json _savedDownloads(const std::optional<QString> &scope = std::nullopt) const;
    void _saveDownload(const QString &id, const std::optional<Json> &record, const std::optional<QString> &scope);

    // Media replicas.
    QCoro::Task<void> _announceLoop(Completer<void> done);
    QCoro::Task<void> _announceOnce();
    QCoro::Task<std::optional<QByteArray>> _fetchReplica(MediaRef ref, std::function<void(double)> onProgress);
    QCoro::Task<std::optional<QByteArray>> _fetchReplicaInner(MediaRef ref, std::function<void(double)> onProgress);
    // One source of a replica fetch; none when it failed or gave other bytes.
    QCoro::Task<std::optional<QByteArray>> _fetchReplicaFrom(StatePtr state, QString hash,
                                                             std::function<void(double)> onProgress);
    void _installReplicaHooks();
    // The media service's hooks: nothing once the transfers are gone.
    static QCoro::Task<std::optional<QByteArray>> _fetchHook(QPointer<FileTransfers> transfers, MediaRef ref,
                                                             std::function<void(double)> onProgress);
    static QCoro::Task<void> _announceHook(QPointer<FileTransfers> transfers);

    // Account, keys, presence.
    void _onClient();
    void _onKeys();
    void _onPresence();

    // Serving.
    QCoro::Task<void> _onOffer(PeerSignal signal);
    QCoro::Task<void> _refuse(PeerSignal signal, QString error);
    QCoro::Task<void> _answerOffer(LinkPtr link, UploadState upload, QString sdp, bool lan);
    void _adoptDataChannel(LinkPtr link, std::shared_ptr<RtcDataChannel> channel, UploadState upload);
    QCoro::Task<void> _serveLan(LinkPtr link, std::shared_ptr<LanServer> server, UploadState upload);
    QCoro::Task<void> _serve(LinkPtr link, std::shared_ptr<TransferChannel> channel, UploadState upload,
                             bool lan = false);
    QCoro::Task<void> _send(LinkPtr link, std::shared_ptr<TransferChannel> channel, std::shared_ptr<FileSource> source,
                            std::shared_ptr<UploadState> upload, TransferProtocol protocol);
    [[nodiscard]] int _runningUploads() const;
    // Whether the open links to own shares reach the cap of the share or of the peer.
    [[nodiscard]] bool _ownLinksFull(const QString &shareId, qint64 peer) const;

    // Downloading.
    // The key the downloads recorded the state's file under, if any.
    [[nodiscard]] std::optional<QString> _savedKey(const StatePtr &state) const;
    QCoro::Task<std::optional<QString>> _savedPath(StatePtr state);
    QCoro::Task<void> _confirmSaved(StatePtr state);
    QCoro::Task<void> _connect(StatePtr state);
    QCoro::Task<void> _connectSteps(StatePtr state);
    QCoro::Task<void> _tryLan(StatePtr state, LinkPtr link);
    QCoro::Task<void> _openedWebRtc(StatePtr state, LinkPtr link, std::shared_ptr<TransferChannel> channel);
    // The channel the download runs over from now on, through the test hook.
    std::shared_ptr<TransferChannel> _choose(const StatePtr &state, const LinkPtr &link,
                                             std::shared_ptr<TransferChannel> channel, bool viaLan);
    QCoro::Task<void> _receive(StatePtr state, LinkPtr link, std::shared_ptr<TransferChannel> channel);
    // A transfer that ended with `failure`: retry, pause or fail.
    QCoro::Task<void> _afterFailure(StatePtr state, std::shared_ptr<ReceiveSink> sink, std::exception_ptr failure);
    QCoro::Task<void> _notConnected(StatePtr state, LinkPtr link);
    QCoro::Task<void> _waitForSender(StatePtr state, LinkPtr link);
    void _retryLater(const StatePtr &state, std::chrono::milliseconds delay);
    void _fail(const StatePtr &state, const QString &text);
    [[nodiscard]] LinkPtr _linkOf(const StatePtr &state) const;
    [[nodiscard]] bool _isCurrent(const StatePtr &state) const;
    void _ensureWatchdog();
    void _watch();
    void _awakeUpdate();
    void _changed(bool soon = false);

    TazuClient &_client;
    RtcEngine &_rtc;
    TransferOptions _options;
    QMetaObject::Connection _signalSub;
    QList<QMetaObject::Connection> _listeners;
    bool _disposed = false;
    qint64 _generation = 0;
    QHash<QString, StatePtr> _downloads;
    QHash<QString, LinkPtr> _links;
    QHash<QString, QList<std::shared_ptr<UploadState>>> _uploads;
    // Signals of one link are handled in order; links do not wait for each other.
    QHash<QString, std::shared_ptr<AsyncMutex>> _linkChains;
    // Replica offers between their admission check and their link.
    std::shared_ptr<int> _replicaOffers = std::make_shared<int>(0);
    QTimer *_notifyTimer = nullptr;
    QTimer *_watchdog = nullptr;
    bool _awake = false;
    std::unique_ptr<KeepAwake> _awakeHold;
    std::optional<QString> _scope;
    QHash<QString, QString> _serving;
    QHash<QString, QString> _fetching;
    std::optional<Completer<void>> _announcing;
    bool _announceAgain = false;
    QTimer *_announceTimer = nullptr;
    int _replicaFetches = 0;
};

} // namespace tazu
