/*
 * Ties together the parts that move files directly between devices, and keeps the user's list of
 * shares. Peer signals whose kind starts with "fx-" go to the links, which call back into the
 * share server for offers and into the downloads for refusals and silence. Shares live as records
 * in the preferences under the media downloads' key, and a change rereads and rewrites the whole
 * list. The parts report back through a shared set of callbacks that drives the changed signal and
 * the hold that keeps the device awake. A change of account scope drops the links and resets the
 * parts.
 */
#include "app/p2p/file_transfers.h"

#include "app/media/downloads.h"
#include "app/media/keep_awake.h"
#include "app/media/media_service.h"
#include "app/net/peer_signal.h"
#include "app/p2p/file_downloads.h"
#include "app/p2p/media_replicas.h"
#include "app/p2p/share_server.h"
#include "app/p2p/transfer_links.h"
#include "app/prefs.h"
#include "app/account/account_context.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/signed_in_session.h"
#include "app/state/users_model.h"
#include "crypto/bytes.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QPointer>
#include <QTimer>

namespace tazu {

namespace {

const QString kKeysStarting = QStringLiteral("Шифрование ещё запускается — подождите секунду");
const QString kNoSize = QStringLiteral("Не удалось узнать размер файла");

ApiError keysStarting() {
    return ApiError(503, QStringLiteral("server_error"), kKeysStarting);
}

} // namespace

FileTransfers::FileTransfers(Needs needs, RtcEngine &rtc, TransferOptions options)
    : _needs(needs), _options(std::move(options)) {
    if (!_options.lanAddresses) {
        _options.lanAddresses = systemLanAddresses();
    }
    // Records the starting scope without treating it as a change, so a later session signal for
    // the same scope does nothing in _onClient.
    _scope = _currentScope();
    _notifyTimer = new QTimer(this);
    _notifyTimer->setSingleShot(true);
    connect(_notifyTimer, &QTimer::timeout, this, [this] { _changed(); });
    // The parts ask for the scope and the device id through these calls when they need them, so
    // they see the present value and not the one from construction.
    const TransferContext context{
        _options, [this] { return _currentScope(); }, [this] { return _deviceId(); },
        [this](bool soon) { _changed(soon); }, [this] { _awakeUpdate(); }};
    // These handlers use _server and _downloads, which are built after the links because both need
    // them. Signals are therefore connected only once all three exist.
    TransferLinks::Handlers handlers{
        [this](PeerSignal signal) { return _server->onOffer(std::move(signal)); },
        [this](TransferLinkPtr link, PeerSignal signal) { return _downloads->refused(std::move(link), std::move(signal)); },
        [this](TransferLinkPtr link) { _downloads->silent(link); }};
    _links = std::make_unique<TransferLinks>(_needs.session, _needs.account, _needs.e2e, rtc, _options.timings,
                                             std::move(handlers));
    _downloads = std::make_unique<FileDownloads>(FileDownloads::Needs{_needs.prefs, _needs.media, _needs.users},
                                                 *_links, context);
    _server = std::make_unique<ShareServer>(
        ShareServer::Needs{_needs.session, _needs.account, _needs.prefs, _needs.media, _needs.chats}, *_links, context,
        [this](const QString &id) { return share(id); });
    _signalSub = connect(&_needs.session, &SignedInSession::peerSignal, this, [this](const PeerSignal &signal) {
        if (signal.kind().startsWith(QStringLiteral("fx-"))) {
            _links->onSignal(signal);
        }
    });
    _listeners = {connect(&_needs.users, &UsersModel::changed, this, [this] { _downloads->onPresence(); }),
                  connect(&_needs.session, &SignedInSession::changed, this, [this] { _onClient(); }),
                  connect(&_needs.e2e, &E2eModel::changed, this, [this] { _onKeys(); })};
    _replicas = std::make_unique<MediaReplicas>(
        MediaReplicas::Needs{_needs.session, _needs.account, _needs.prefs, _needs.media, _needs.e2e}, *_downloads,
        *_links, context);
    connect(this, &FileTransfers::changed, _replicas.get(), &MediaReplicas::progressed);
}

FileTransfers::~FileTransfers() {
    dispose();
}

// --- Account and keys ---

std::optional<QString> FileTransfers::_currentScope() const {
    // Both conditions must hold: a logged-in session whose account is not there yet has no scope.
    // When the account appears, _onClient sees the step from no scope to a key as a change.
    if (_needs.session.status() != AuthStatus::loggedIn || !_needs.account.me()) {
        return std::nullopt;
    }
    return _recordsKey();
}

QString FileTransfers::_recordsKey() const {
    return _needs.media.downloads()->key();
}

qint64 FileTransfers::_deviceId() const {
    const auto &engine = _needs.e2e.engine();
    // There is no engine until encryption has started. Throwing keeps a caller from recording a
    // share under a made-up device id.
    if (!engine) {
        throw keysStarting();
    }
    return engine->deviceId();
}

void FileTransfers::_onClient() {
    const std::optional<QString> scope = _currentScope();
    // Session signals that leave the scope as it was end here, including those from no scope to no
    // scope, so running transfers are not cut off.
    if (scope == _scope) {
        return;
    }
    // Stored before the resets, so that another session signal arriving during them compares equal
    // and returns early.
    _scope = scope;
    _replicas->accountChanged();
    for (const TransferLinkPtr &link : _links->all()) {
        startDetached(_links->drop(link), QStringLiteral("передача"));
    }
    _downloads->accountChanged();
    _server->forget();
    // Comes after the downloads and the server were reset, so the hold follows what is still busy.
    _awakeUpdate();
    _changed();
    startDetached(announceReplicas(), QStringLiteral("копии медиа"));
}

void FileTransfers::_onKeys() {
    // May run many times while the keys are ready. A repeat finds no stale records and writes
    // nothing.
    if (_needs.e2e.ready()) {
        startDetached(dropStaleShares(), QStringLiteral("передача"));
        startDetached(announceReplicas(), QStringLiteral("копии медиа"));
    }
}

void FileTransfers::dispose() {
    if (_disposed) {
        return;
    }
    // Set before the parts are disposed: if they call back, _changed and _awakeUpdate return at
    // once. It also makes the destructor's call do nothing after an explicit dispose.
    _disposed = true;
    disconnect(_signalSub);
    for (const auto &listener : std::as_const(_listeners)) {
        disconnect(listener);
    }
    _notifyTimer->stop();
    _replicas->dispose();
    _downloads->dispose();
    _links->dispose();
    // Released directly, since _awakeUpdate no longer changes the hold once _disposed is set.
    _awakeHold.reset();
}

// --- Sharing ---

QCoro::Task<bool> FileTransfers::shareFile(qint64 chatId, std::optional<qint64> replyTo) {
    if (!_needs.e2e.ready()) {
        throw keysStarting();
    }
    if (!_options.pickShare) {
        co_return false;
    }
    // The manager may be destroyed while the user is still choosing; the pointer then turns null
    // and the pick is discarded.
    QPointer<FileTransfers> self(this);
    const std::optional<PickedShare> picked = co_await _options.pickShare();
    if (!picked || !self) {
        co_return false;
    }
    co_await sharePicked(chatId, *picked, replyTo);
    co_return true;
}

QCoro::Task<void> FileTransfers::sharePicked(qint64 chatId, PickedShare picked, std::optional<qint64> replyTo) {
    // Zero is a valid size, for an empty file; only a negative one is refused.
    if (picked.size < 0) {
        throw ApiError(400, QStringLiteral("bad_request"), kNoSize);
    }
    // Asked before anything is written, so that when the keys are not ready the throw leaves no
    // record behind.
    const qint64 device = _deviceId();
    const P2pShare made{uuidV4(), chatId, device, picked.path, picked.name, picked.size, picked.mime};
    const QString scope = _recordsKey();
    QList<P2pShare> shares = readShares(_needs.prefs, scope);
    shares.append(made);
    // Saved before the message is sent, because a peer may ask for the file as soon as the message
    // arrives and share() must find the id by then. Reading, appending and writing happen without
    // a wait between them, so no other coroutine's change to the list is lost.
    writeShares(_needs.prefs, scope, shares);
    _changed();
    // Describes the file to the chat without its local path, which stays in this device's record.
    P2pFileInfo info;
    info.id = made.id;
    info.name = made.name;
    info.size = made.size;
    info.mime = made.mime;
    info.dev = device;
    co_await _needs.chats.sendP2p(chatId, info, replyTo);
}

std::optional<P2pShare> FileTransfers::share(const QString &id) const {
    // Reads the stored records on each call, so a share that was just stopped is no longer found.
    for (const P2pShare &entry : readShares(_needs.prefs, _recordsKey())) {
        if (entry.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

QList<UploadState> FileTransfers::uploads(const QString &id) const {
    return _server->uploads(id);
}

QCoro::Task<void> FileTransfers::stopSharing(QString id) {
    const std::optional<P2pShare> stopped = share(id);
    if (!stopped) {
        co_return;
    }
    const QString scope = _recordsKey();
    QList<P2pShare> shares = readShares(_needs.prefs, scope);
    shares.removeIf([&](const P2pShare &entry) { return entry.id == id; });
    // The record goes before the first wait, so a lookup made while the links are still being
    // dropped already fails.
    writeShares(_needs.prefs, scope, shares);
    QPointer<FileTransfers> self(this);
    co_await forgetShare(stopped->at);
    if (!self) {
        co_return;
    }
    // Only links that serve this id are dropped; uploads of other shares go on.
    for (const TransferLinks::Served &served : _links->served()) {
        if (served.shareId == id) {
            co_await _links->drop(served.link);
        }
    }
    if (self) {
        _changed();
    }
}

QCoro::Task<void> FileTransfers::dropStaleShares() {
    if (!_needs.e2e.ready()) {
        co_return;
    }
    const qint64 device = _deviceId();
    const QString scope = _recordsKey();
    const QList<P2pShare> shares = readShares(_needs.prefs, scope);
    QList<P2pShare> kept;
    QList<P2pShare> stale;
    // Sorts the records by the device that made them. If this device is 9, records from devices 9,
    // 7 and 9 give two kept and one stale.
    for (const P2pShare &entry : shares) {
        (entry.dev == device ? kept : stale).append(entry);
    }
    if (stale.isEmpty()) {
        co_return;
    }
    // Saved before the first wait. The loop below uses only local lists and a free function, so it
    // does not depend on the manager still existing.
    writeShares(_needs.prefs, scope, kept);
    for (const P2pShare &entry : stale) {
        co_await forgetShare(entry.at);
    }
}

// --- Downloads and replicas ---

std::shared_ptr<DownloadState> FileTransfers::stateOf(const ChatMessage &message) {
    return _downloads->stateOf(message);
}

QCoro::Task<void> FileTransfers::startDownload(ChatMessage message) {
    return _downloads->startDownload(std::move(message));
}

QCoro::Task<void> FileTransfers::pause(QString key) {
    return _downloads->pause(std::move(key));
}

QCoro::Task<void> FileTransfers::cancel(QString key) {
    return _downloads->cancel(std::move(key));
}

QCoro::Task<void> FileTransfers::announceReplicas() {
    return _replicas->announce();
}

QCoro::Task<void> FileTransfers::clearMediaCache() {
    return _replicas->clearCache();
}

// --- Notifications and the wake lock ---

void FileTransfers::_changed(bool soon) {
    if (_disposed) {
        return;
    }
    if (!soon) {
        // The signal sent now also covers a pending delayed one, so the timer is stopped to avoid
        // a second.
        _notifyTimer->stop();
        emit changed();
    } else if (!_notifyTimer->isActive()) {
        // A running timer is not restarted, otherwise steady progress would keep pushing the
        // signal back. With an interval of, say, 200 ms, reports at 0, 50 and 150 ms give one
        // signal at 200 ms.
        _notifyTimer->start(_options.timings.progressNotify);
    }
}

void FileTransfers::_awakeUpdate() {
    // Serving and downloading share one hold, and only a change of the combined state acts on it.
    // When an upload ends while a download still runs, busy stays true and the hold is kept.
    const bool busy = _server->busy() || _downloads->busy();
    if (busy == _awake || _disposed) {
        return;
    }
    _awake = busy;
    if (busy) {
        _awakeHold = std::make_unique<KeepAwake>();
    } else {
        _awakeHold.reset();
    }
}

} // namespace tazu
