// The serving side: which offers are accepted, and sending the file.

#include "app/p2p/share_server.h"

#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/media/replica_policy.h"
#include "app/net/api.h"
#include "app/net/net_error.h"
#include "app/net/peer_signal.h"
#include "app/p2p/transfer_links.h"
#include "app/p2p/transfer_protocol.h"
#include "app/rtc/rtc_data_channel.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/account/account_context.h"
#include "app/state/chats_model.h"
#include "app/state/signed_in_session.h"
#include "util/detached.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace tazu {

// Tells the two kinds of offer apart: an id with this prefix names a cached replica by its media
// id, and one without it is looked up among the device's own shares.
const QString ShareServer::mediaPrefix = QStringLiteral("media:");

namespace {

// These words go to the downloader as the reason of a refusal. Gone covers a share or replica that
// cannot be found or opened, denied a failed permission or membership check, and busy a reached
// limit or replica sharing that is not allowed.
const QString kGone = QStringLiteral("gone");
const QString kDenied = QStringLiteral("denied");
const QString kBusy = QStringLiteral("busy");
const QString kSharingStopped = QStringLiteral("Раздача остановлена");

using Authorize = std::function<QCoro::Task<void>()>;

// A media id is exactly 32 lower-case hex digits; the id reaches a server
// path, so nothing else may pass.
bool isMediaId(const QString &id) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(id).hasMatch();
}

// What a replica's admission reads; nothing once the server side is gone.
struct ReplicaGate {
    // Guards the plain pointers below, which may dangle once this is null. It must be looked at
    // again after a wait and before they are used.
    QPointer<QObject> alive;
    AccountContext *account = nullptr;
    Prefs *prefs = nullptr;
    MediaService *media = nullptr;
};

// Asks the server whether this peer device may have the replica, while the
// account and the sharing setting are still those the offer came under.
QCoro::Task<void> authorizeReplica(ReplicaGate gate, QString scope, QString mediaId, Json body) {
    // The key differs once another account is in use, and a permission asked for the old one must
    // not carry over.
    if (!gate.alive || gate.media->downloads()->key() != scope) {
        throw StateError(kSharingStopped);
    }
    const bool allowed = co_await canShareReplicas(*gate.prefs);
    // The setting was read across a wait, so the server side may have gone since; the account
    // below is not touched before this check.
    if (!allowed || !gate.alive) {
        throw StateError(kSharingStopped);
    }
    const QString path = QStringLiteral("/api/media/") + mediaId + QStringLiteral("/authorize");
    // The answer's content is not used: permission is given when the call returns, and a refusal
    // or network error comes out as an exception.
    co_await gate.account->api().post(path, body);
}

// A cached ciphertext served to another device; it asks the server again
// before reading once the last permission is too old.
class ReplicaSource final : public FileSource {
public:
    ReplicaSource(std::shared_ptr<FileSource> inner, Authorize authorize, std::chrono::milliseconds every)
        : _inner(std::move(inner)), _authorize(std::move(authorize)), _every(every) {}

    QCoro::Task<void> close() override { return _inner->close(); }
    QCoro::Task<QByteArray> read(qint64 offset, qint64 length) override {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // With a limit of 60,000 ms, a permission 60,000 ms old still serves and one of 60,001
        // asks again. A failed request throws before any byte is read and leaves the old time, so
        // the next read asks once more.
        if (_authorisedAt.msecsTo(now) > _every.count()) {
            co_await _authorize();
            _authorisedAt = QDateTime::currentDateTimeUtc();
        }
        co_return co_await _inner->read(offset, length);
    }
    [[nodiscard]] qint64 size() const override { return _inner->size(); }

private:
    std::shared_ptr<FileSource> _inner;
    Authorize _authorize;
    std::chrono::milliseconds _every;
    // Starts at the epoch, so the first read asks the server again although admission has just
    // done so.
    QDateTime _authorisedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
};

// Holds either a refusal alone, or a source together with its share. The source is open, so
// whoever takes it must close it if the offer fails later.
struct Admission {
    std::optional<QString> refusal;
    std::shared_ptr<FileSource> source;
    std::optional<P2pShare> share;
};

// `device` is this device's own id, which goes into the share; the device asking is in the signal.
// The checks that cost nothing or little come before the server is asked, and the cached file is
// opened last.
QCoro::Task<Admission> admitReplica(ReplicaGate gate, PeerSignal signal, QString id, int links, qint64 device,
                                    std::chrono::milliseconds reauthorise) {
    const QString mediaId = id.mid(ShareServer::mediaPrefix.size());
    if (!isMediaId(mediaId)) {
        co_return Admission{kGone, nullptr, std::nullopt};
    }
    bool allowed = false;
    if (gate.alive) {
        allowed = co_await canShareReplicas(*gate.prefs);
    }
    // `links` was counted without this offer, so with a limit of 4 an offer that finds 3 is let in
    // and one that finds 4 is busy.
    if (!allowed || links >= ShareServer::maxReplicaLinks) {
        co_return Admission{kBusy, nullptr, std::nullopt};
    }
    // Thrown outside the try below, so a missing server leaves this task as an error and is not
    // turned into a denial.
    if (!gate.alive || !gate.account->currentApi()) {
        throw noServerError();
    }
    const QString scope = gate.media->downloads()->key();
    const Json body{{"chat", signal.chat()}, {"peer", signal.peer()}, {"device", signal.device()}};
    // Used now and later by the source while it is read. It holds the scope and body of this
    // offer, so later requests are for the same account, chat and peer device.
    Authorize authorize = [gate, scope, mediaId, body] { return authorizeReplica(gate, scope, mediaId, body); };
    try {
        co_await authorize();
        if (!gate.alive) {
            throw StateError(kSharingStopped);
        }
        const std::optional<CipherCache::Source> cached = co_await gate.media->cipherCache()->source(mediaId);
        if (!cached) {
            co_return Admission{kGone, nullptr, std::nullopt};
        }
        std::shared_ptr<FileSource> inner = co_await openShare(cached->path, cached->size);
        if (!inner) {
            co_return Admission{kGone, nullptr, std::nullopt};
        }
        // The chat is copied from the signal and the device is our own, so onOffer's comparison of
        // these two passes for a replica. The test of the peer's membership there still decides.
        const P2pShare share{id, signal.chat(), device, QString(), mediaId, cached->size,
                             QStringLiteral("application/octet-stream")};
        co_return Admission{std::nullopt, std::make_shared<ReplicaSource>(inner, authorize, reauthorise), share};
    } catch (...) {
        // A refusal by the server, a lost connection and a stopped sharing all end here and look
        // the same to the peer.
        co_return Admission{kDenied, nullptr, std::nullopt};
    }
}

// Whether the chat list is there to judge membership by; a device that has
// just come online is asked before its list arrived.
QCoro::Task<void> chatsLoaded(QPointer<ChatsModel> chats, std::chrono::milliseconds limit) {
    // A list that is already there, or a model that is gone, costs no wait.
    if (!chats || chats->loaded()) {
        co_return;
    }
    Completer<void> done;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [done]() mutable { done.complete(); });
    // The timer is the context object, so both connections end with this coroutine. If the list
    // does not arrive or the model goes away, the timer ends the wait without an error, and the
    // caller judges by what is there.
    QObject::connect(chats.data(), &ChatsModel::changed, &timer, [chats, done]() mutable {
        if (!chats || chats->loaded()) {
            done.complete();
        }
    });
    timer.start(limit);
    co_await done;
}

// Counts a replica offer among the links until its link is made or it is refused.
class OfferPlace final {
public:
    // The count is shared, so a place can be given back even when the server has been destroyed
    // during a wait.
    explicit OfferPlace(std::shared_ptr<int> count) : _count(std::move(count)) { ++*_count; }
    OfferPlace(const OfferPlace &) = delete;
    OfferPlace &operator=(const OfferPlace &) = delete;
    ~OfferPlace() { release(); }

    // Dropping the pointer makes a second release do nothing, so the destructor does not count
    // down again after an early release.
    void release() {
        if (_count) {
            --*_count;
            _count.reset();
        }
    }

private:
    std::shared_ptr<int> _count;
};

// A value of another type counts as missing, so callers may read the result as a string without a
// check.
const Json *textField(const Json &data, std::string_view key) {
    const Json *value = jsonField(data, key);
    return value && value->is_string() ? value : nullptr;
}

} // namespace

// Links that serve replicas are passed over, as they have a limit of their own. One link can count
// towards both the share and the peer, and reaching either limit is enough.
bool ShareServer::_ownLinksFull(const QString &shareId, qint64 peer) const {
    int ofShare = 0;
    int ofPeer = 0;
    for (const TransferLinks::Served &served : _links.served()) {
        if (served.shareId.startsWith(mediaPrefix)) {
            continue;
        }
        ofShare += served.shareId == shareId ? 1 : 0;
        ofPeer += served.link->peer == peer ? 1 : 0;
    }
    return ofShare >= maxShareLinks || ofPeer >= maxPeerLinks;
}

ShareServer::ShareServer(Needs needs, TransferLinks &links, TransferContext context, FindShare findShare)
    : _needs(needs), _links(links), _context(std::move(context)), _findShare(std::move(findShare)) {}

// Returns copies, so the caller's list does not change while the sending goes on. An unknown id
// gives an empty list.
QList<UploadState> ShareServer::uploads(const QString &id) const {
    QList<UploadState> running;
    for (const auto &upload : _uploads.value(id)) {
        running.append(*upload);
    }
    return running;
}

// Counts what _send is running for shares and replicas alike. A link that is made but has not
// begun to send is not in here.
int ShareServer::_runningUploads() const {
    int running = 0;
    for (const auto &list : _uploads) {
        running += static_cast<int>(list.size());
    }
    return running;
}

QCoro::Task<void> ShareServer::_refuse(PeerSignal signal, QString error) {
    // Dereferenced below without a check: call this with a signal whose "x" onOffer has already
    // found to be text.
    const Json *x = jsonField(signal.data(), "x");
    Json refusal{{"k", "fx-err"}, {"x", *x}, {"e", jsonKey(error)}};
    try {
        co_await _needs.session.sendSignal(signal.chat(), signal.peer(), std::move(refusal), signal.device());
    } catch (...) {
        // The downloader's own time limit covers a refusal that did not go.
    }
}

QCoro::Task<void> ShareServer::onOffer(PeerSignal signal) {
    const Json *x = textField(signal.data(), "x");
    const Json *id = textField(signal.data(), "id");
    const Json *sdp = textField(signal.data(), "sdp");
    // An offer without all three texts is dropped without a reply.
    if (!x || !id || !sdp) {
        co_return;
    }
    const QString linkId = jsonString(x->get<std::string>());
    const QString shareId = jsonString(id->get<std::string>());
    const QString offer = jsonString(sdp->get<std::string>());
    // A repeated offer must not build a second link under the same id.
    if (_links.contains(linkId)) {
        co_return;
    }
    const qint64 device = _context.deviceId();
    // The server may be destroyed during any wait below, so this is checked before members are
    // used again.
    QPointer<ShareServer> self(this);
    std::shared_ptr<FileSource> source;
    std::optional<P2pShare> found;
    std::optional<OfferPlace> place;
    if (shareId.startsWith(mediaPrefix)) {
        // Offers of other links are admitted meanwhile; each holds its place.
        const int links = _links.count() + *_replicaOffers;
        // Taken before the first wait, so offers that arrive together see each other: with 2 links
        // and 1 pending offer this one counts 3, and the next counts 4. Every early return gives
        // the place back through the destructor.
        place.emplace(_replicaOffers);
        const ReplicaGate gate{QPointer<QObject>(this), &_needs.account, &_needs.prefs, &_needs.media};
        Admission admitted =
            co_await admitReplica(gate, signal, shareId, links, device, _context.options.timings.replicaReauthorise);
        if (!self) {
            co_return;
        }
        if (admitted.refusal) {
            co_await _refuse(signal, *admitted.refusal);
            co_return;
        }
        source = admitted.source;
        found = admitted.share;
    } else {
        found = _findShare(shareId);
    }
    co_await chatsLoaded(QPointer<ChatsModel>(&_needs.chats), _context.options.timings.chatListWait);
    if (!self) {
        co_return;
    }
    std::optional<QString> refusal;
    // A share known here but offered from another chat is answered as if it did not exist. The
    // order matters: the later tests read `found`.
    if (!found || found->chat != signal.chat() || found->dev != device) {
        refusal = kGone;
    } else if (const std::optional<ChatDto> chat = _needs.chats.byId(signal.chat());
               !chat || !chat->memberIds.contains(signal.peer())) {
        refusal = kDenied;
    } else if (_runningUploads() >= maxUploads) {
        refusal = kBusy;
    }
    // An own share is opened after the tests above, so a refused peer costs no open file. A
    // replica arrives with its source already open.
    if (!refusal && !source) {
        source = co_await openShare(found->at, found->size);
        if (!self) {
            co_return;
        }
        if (!source) {
            refusal = kGone;
        }
    }
    // After the last wait: offers handled meanwhile hold their links already.
    if (!refusal && !shareId.startsWith(mediaPrefix) && _ownLinksFull(shareId, signal.peer())) {
        refusal = kBusy;
    }
    if (refusal) {
        // A replica can be refused after its source was opened, for instance when the peer is not
        // in the chat, so it is closed here.
        if (source) {
            co_await source->close();
        }
        co_await _refuse(signal, *refusal);
        co_return;
    }
    if (_context.options.wrapSource) {
        source = _context.options.wrapSource(source);
    }
    auto link = std::make_shared<TransferLink>(linkId, signal.chat(), signal.peer(), signal.device());
    link->source = source;
    // No wait lies between the test of the limits and this line. With one, two offers could both
    // find the last place free and both take it.
    _links.addServing(link, shareId);
    // The link is counted from here on, so the pending place is given back; keeping it would count
    // this replica twice.
    if (place) {
        place->release();
    }
    const UploadState upload{shareId, found->size};
    const Json *lan = jsonField(signal.data(), "lan");
    bool answered = false;
    try {
        co_await _answerOffer(link, upload, offer, lan && lan->is_boolean() && lan->get<bool>());
        answered = true;
    } catch (...) {
        reportDetachedFailure(QStringLiteral("отдача файла"), std::current_exception());
    }
    // Done outside the handler because C++ allows no co_await inside a catch block; the flag
    // carries the failure here.
    if (!answered && self) {
        co_await _links.drop(link);
    }
}

QCoro::Task<void> ShareServer::_answerOffer(TransferLinkPtr link, UploadState upload, QString sdp, bool lan) {
    QPointer<ShareServer> self(this);
    if (lan) {
        link->lanServer = co_await LanServer::start(_context.options.lanAddresses, _context.options.timings);
        // The link can be closed while the LAN server starts, and nothing more should be built for
        // it then.
        if (link->closed) {
            co_return;
        }
        if (link->lanServer) {
            // Runs beside the rest, since the peer connects after it has the answer: waiting here
            // would keep that answer from being sent. The data channel is prepared as well, and
            // _serve settles which of the two is used.
            startDetached(_serveLan(link, link->lanServer, upload), QStringLiteral("отдача файла"));
        }
    }
    const std::shared_ptr<RtcPeerConnection> pc = co_await _links.newPc(link);
    // The handlers hold the link weakly, so a connection that outlives it does not keep it alive.
    std::weak_ptr<TransferLink> weak = link;
    // Connected before the remote description is set, so a channel that is announced early is not
    // missed.
    connect(pc.get(), &RtcPeerConnection::dataChannel, this,
            [this, weak, upload](const std::shared_ptr<RtcDataChannel> &channel) {
                if (const TransferLinkPtr owner = weak.lock()) {
                    _adoptDataChannel(owner, channel, upload);
                }
            });
    RtcSessionDescription remote{QStringLiteral("offer"), sdp};
    co_await pc->setRemoteDescription(std::move(remote));
    // Set after the remote description is in place, because WebRTC takes remote candidates only
    // from then on.
    link->answered = true;
    co_await _links.flushIce(link);
    const RtcSessionDescription answer = co_await pc->createAnswer();
    co_await pc->setLocalDescription(answer);
    // Creating the answer took several waits; a link closed meanwhile must not be answered.
    if (!self || link->closed) {
        co_return;
    }
    Json signal{{"k", "fx-answer"}, {"x", jsonKey(link->x)}, {"sdp", jsonKey(answer.sdp)}};
    if (link->lanServer) {
        signal["lan"] = link->lanServer->offer().toJson();
    }
    const auto queue = link->signalQueue;
    co_await queue->description(std::move(signal));
    if (self) {
        _links.watch();
    }
}

QCoro::Task<void> ShareServer::_serveLan(TransferLinkPtr link, std::shared_ptr<LanServer> server, UploadState upload) {
    QPointer<ShareServer> self(this);
    std::shared_ptr<SocketChannel> channel = co_await server->channel();
    // A channel that arrives after the server is gone has no one to serve it and is closed. An
    // empty one needs nothing.
    if (channel && self) {
        co_await _serve(link, channel, upload, true);
    } else if (channel) {
        co_await channel->close();
    }
}

void ShareServer::_adoptDataChannel(TransferLinkPtr link, std::shared_ptr<RtcDataChannel> channel, UploadState upload) {
    link->dc = channel;
    std::weak_ptr<TransferLink> weak = link;
    // The link owns this wrapper, so its callback holds the link weakly; a strong pointer would
    // make a cycle and neither would be freed.
    auto wrapped = std::make_shared<DcChannel>(
        channel,
        [weak] {
            if (const TransferLinkPtr owner = weak.lock()) {
                owner->touch();
            }
        },
        _context.options.timings);
    link->dcChannel = wrapped;
    // Shared by the signal handler and the direct call at the end, so sending starts once even if
    // both run.
    auto ran = std::make_shared<bool>(false);
    auto run = [this, weak, upload, ran] {
        const TransferLinkPtr owner = weak.lock();
        if (*ran || !owner || !owner->dcChannel) {
            return;
        }
        *ran = true;
        startDetached(_serve(owner, owner->dcChannel, upload), QStringLiteral("отдача файла"));
    };
    connect(channel.get(), &RtcDataChannel::opened, this, run);
    connect(channel.get(), &RtcDataChannel::closed, this, [weak] {
        if (const TransferLinkPtr owner = weak.lock(); owner && owner->dcChannel) {
            owner->dcChannel->closedByPeer();
        }
    });
    // The channel may have opened before the handler was connected, and that signal does not come
    // again.
    if (channel->isOpen()) {
        run();
    }
}

QCoro::Task<void> ShareServer::_serve(TransferLinkPtr link, std::shared_ptr<TransferChannel> channel, UploadState upload,
                                        bool lan) {
    QPointer<ShareServer> self(this);
    // The LAN and data channels may both be waiting here. The first to receive a message takes the
    // link, since no wait lies between testing `served` and setting it.
    std::optional<TransferMessage> first = co_await channel->next();
    if (!self || !first || link->served || link->closed) {
        // The losing channel is closed, but not when it is the one the link already uses, as that
        // would cut off the running transfer.
        if (channel != link->channel) {
            co_await channel->close();
        }
        co_return;
    }
    link->served = true;
    link->started = true;
    link->channel = channel;
    // The first message was taken off the channel to choose the route, so it is put in front again
    // for the sender, which has to see it.
    auto replay = std::make_shared<Replay>(channel, std::move(*first));
    co_await _send(link, replay, link->source, std::make_shared<UploadState>(upload),
                   lan ? TransferProtocol::lan : TransferProtocol::dataChannel);
}

QCoro::Task<void> ShareServer::_send(TransferLinkPtr link, std::shared_ptr<TransferChannel> channel,
                                       std::shared_ptr<FileSource> source, std::shared_ptr<UploadState> upload,
                                       TransferProtocol protocol) {
    QPointer<ShareServer> self(this);
    // The list shares the object that the callbacks below update, so uploads() shows the progress
    // without a further step.
    _uploads[upload->id].append(upload);
    _context.busy();
    _context.changed(false);
    std::weak_ptr<TransferLink> weak = link;
    // The callbacks can run after the link or the server is gone, so they check both. The upload
    // is held firmly and can be written at any time.
    FileSender sender(
        channel, source, protocol,
        [self, weak, upload](qint64 offset) {
            upload->sent = offset;
            if (const TransferLinkPtr owner = weak.lock()) {
                owner->touch();
            }
            if (self) {
                self->_context.changed(true);
            }
        },
        !upload->id.startsWith(mediaPrefix),
        [upload](qint64 wire, qint64 saved) {
            upload->wireBytes = wire;
            upload->savedBytes = saved;
        });
    // Stays true unless run() returns normally, so both kinds of exception reach the clean-up
    // below as a failure.
    bool failed = true;
    try {
        co_await sender.run();
        failed = false;
    } catch (const TransferException &failure) {
        std::fprintf(stderr, "отдача файла прервалась: %s\n", qUtf8Printable(failure.message()));
    } catch (...) {
        reportDetachedFailure(QStringLiteral("отдача файла"), std::current_exception());
    }
    if (!self) {
        co_return;
    }
    // Looked up after the wait, because other uploads may have changed the table meanwhile and an
    // earlier iterator could be stale.
    auto it = _uploads.find(upload->id);
    if (it != _uploads.end()) {
        // Compares pointers, so another upload of the same share stays in the list. An emptied
        // list is removed, which leaves no entry for shares that are not being sent.
        it->removeAll(upload);
        if (it->isEmpty()) {
            _uploads.erase(it);
        }
    }
    // Told of a failure, the downloader turns to another source at once
    // instead of waiting out its silence limit.
    co_await _links.end(link, failed);
    // Ending the link waits, so the server is checked again. The upload has left the table by now,
    // so whoever is told here finds it gone.
    if (self) {
        _context.busy();
        _context.changed(false);
    }
}

} // namespace tazu
