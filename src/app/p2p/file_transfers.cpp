#include "app/p2p/file_transfers.h"

#include "app/media/downloads.h"
#include "app/media/keep_awake.h"
#include "app/media/media_service.h"
#include "app/net/peer_signal.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/transfer_link.h"
#include "app/prefs.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "crypto/bytes.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QTimer>

namespace tazu {

namespace {

const QString kKeysStarting = QStringLiteral("Шифрование ещё запускается — подождите секунду");
const QString kTransfersClosed = QStringLiteral("Передача закрыта");
const QString kAccountChanged = QStringLiteral("Аккаунт сменился");
const QString kNoSize = QStringLiteral("Не удалось узнать размер файла");

ApiError keysStarting() {
    return ApiError(503, QStringLiteral("server_error"), kKeysStarting);
}

} // namespace

FileTransfers::FileTransfers(TazuClient &client, RtcEngine &rtc, TransferOptions options)
    : _client(client), _rtc(rtc), _options(std::move(options)) {
    if (!_options.lanAddresses) {
        _options.lanAddresses = systemLanAddresses();
    }
    _scope = _currentScope();
    _notifyTimer = new QTimer(this);
    _notifyTimer->setSingleShot(true);
    connect(_notifyTimer, &QTimer::timeout, this, [this] { _changed(); });
    _signalSub = connect(&client, &TazuClient::peerSignal, this, [this](const PeerSignal &signal) {
        if (signal.kind().startsWith(QStringLiteral("fx-"))) {
            _onSignal(signal);
        }
    });
    _listeners = {connect(&client.users(), &UsersModel::changed, this, [this] { _onPresence(); }),
                  connect(&client, &TazuClient::changed, this, [this] { _onClient(); }),
                  connect(&client.e2e(), &E2eModel::changed, this, [this] { _onKeys(); })};
    _installReplicaHooks();
}

FileTransfers::~FileTransfers() {
    dispose();
}

// --- Account and keys ---

std::optional<QString> FileTransfers::_currentScope() const {
    if (_client.status() != AuthStatus::loggedIn || !_client.me()) {
        return std::nullopt;
    }
    return _client.media().downloads()->key();
}

qint64 FileTransfers::_deviceId() const {
    const auto &engine = _client.e2e().engine();
    if (!engine) {
        throw keysStarting();
    }
    return engine->deviceId();
}

void FileTransfers::_onClient() {
    const std::optional<QString> scope = _currentScope();
    if (scope == _scope) {
        return;
    }
    _scope = scope;
    ++_generation;
    for (const LinkPtr &link : _links.values()) {
        startDetached(_drop(link), QStringLiteral("передача"));
    }
    for (const StatePtr &state : std::as_const(_downloads)) {
        state->retryTimer.reset();
        if (state->replica) {
            state->replica->fail(std::make_exception_ptr(StateError(kAccountChanged)));
        }
        if (state->sink) {
            startDetached(state->sink->pause(), QStringLiteral("скачивание"));
        }
        state->link.reset();
    }
    _downloads.clear();
    _uploads.clear();
    _awakeUpdate();
    _changed();
    startDetached(announceReplicas(), QStringLiteral("копии медиа"));
}

void FileTransfers::_onKeys() {
    if (_client.e2e().ready()) {
        startDetached(dropStaleShares(), QStringLiteral("передача"));
        startDetached(announceReplicas(), QStringLiteral("копии медиа"));
    }
}

void FileTransfers::dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    disconnect(_signalSub);
    for (const auto &listener : std::as_const(_listeners)) {
        disconnect(listener);
    }
    _notifyTimer->stop();
    _announceTimer->stop();
    delete _watchdog;
    _watchdog = nullptr;
    for (const StatePtr &state : std::as_const(_downloads)) {
        state->retryTimer.reset();
        if (state->sink) {
            startDetached(state->sink->pause(), QStringLiteral("скачивание"));
        }
        if (state->replica) {
            state->replica->fail(std::make_exception_ptr(StateError(kTransfersClosed)));
        }
        state->link.reset();
    }
    const auto links = _links.values();
    _links.clear();
    _serving.clear();
    _fetching.clear();
    for (const LinkPtr &link : links) {
        startDetached(link->close(), QStringLiteral("передача"));
    }
    _awakeHold.reset();
}

// --- Records ---

Json FileTransfers::_savedDownloads(const std::optional<QString> &scope) const {
    return readResumeRecords(_client.prefs(), scope.value_or(_client.media().downloads()->key()));
}

void FileTransfers::_saveDownload(const QString &id, const std::optional<Json> &record,
                                  const std::optional<QString> &scope) {
    saveResumeRecord(_client.prefs(), scope.value_or(_client.media().downloads()->key()), id, record);
}

// --- Sharing ---

QCoro::Task<bool> FileTransfers::shareFile(qint64 chatId, std::optional<qint64> replyTo) {
    if (!_client.e2e().ready()) {
        throw keysStarting();
    }
    if (!_options.pickShare) {
        co_return false;
    }
    QPointer<FileTransfers> self(this);
    const std::optional<PickedShare> picked = co_await _options.pickShare();
    if (!picked || !self) {
        co_return false;
    }
    co_await sharePicked(chatId, *picked, replyTo);
    co_return true;
}

QCoro::Task<void> FileTransfers::sharePicked(qint64 chatId, PickedShare picked, std::optional<qint64> replyTo) {
    if (picked.size < 0) {
        throw ApiError(400, QStringLiteral("bad_request"), kNoSize);
    }
    const qint64 device = _deviceId();
    const P2pShare made{uuidV4(), chatId, device, picked.path, picked.name, picked.size, picked.mime};
    const QString scope = _client.media().downloads()->key();
    QList<P2pShare> shares = readShares(_client.prefs(), scope);
    shares.append(made);
    writeShares(_client.prefs(), scope, shares);
    _changed();
    P2pFileInfo info;
    info.id = made.id;
    info.name = made.name;
    info.size = made.size;
    info.mime = made.mime;
    info.dev = device;
    co_await _client.chats().sendP2p(chatId, info, replyTo);
}

std::optional<P2pShare> FileTransfers::share(const QString &id) const {
    for (const P2pShare &entry : readShares(_client.prefs(), _client.media().downloads()->key())) {
        if (entry.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

QList<UploadState> FileTransfers::uploads(const QString &id) const {
    QList<UploadState> running;
    for (const auto &upload : _uploads.value(id)) {
        running.append(*upload);
    }
    return running;
}

QCoro::Task<void> FileTransfers::stopSharing(QString id) {
    const std::optional<P2pShare> stopped = share(id);
    if (!stopped) {
        co_return;
    }
    const QString scope = _client.media().downloads()->key();
    QList<P2pShare> shares = readShares(_client.prefs(), scope);
    shares.removeIf([&](const P2pShare &entry) { return entry.id == id; });
    writeShares(_client.prefs(), scope, shares);
    QPointer<FileTransfers> self(this);
    co_await forgetShare(stopped->at);
    if (!self) {
        co_return;
    }
    QList<LinkPtr> served;
    for (auto it = _serving.cbegin(); it != _serving.cend(); ++it) {
        if (it.value() == id && _links.contains(it.key())) {
            served.append(_links.value(it.key()));
        }
    }
    for (const LinkPtr &link : served) {
        co_await _drop(link);
    }
    if (self) {
        _changed();
    }
}

QCoro::Task<void> FileTransfers::dropStaleShares() {
    if (!_client.e2e().ready()) {
        co_return;
    }
    const qint64 device = _deviceId();
    const QString scope = _client.media().downloads()->key();
    const QList<P2pShare> shares = readShares(_client.prefs(), scope);
    QList<P2pShare> kept;
    QList<P2pShare> stale;
    for (const P2pShare &entry : shares) {
        (entry.dev == device ? kept : stale).append(entry);
    }
    if (stale.isEmpty()) {
        co_return;
    }
    writeShares(_client.prefs(), scope, kept);
    for (const P2pShare &entry : stale) {
        co_await forgetShare(entry.at);
    }
}

// --- Notifications and the wake lock ---

void FileTransfers::_changed(bool soon) {
    if (_disposed) {
        return;
    }
    if (!soon) {
        _notifyTimer->stop();
        emit changed();
    } else if (!_notifyTimer->isActive()) {
        _notifyTimer->start(_options.timings.progressNotify);
    }
}

void FileTransfers::_awakeUpdate() {
    bool busy = !_uploads.isEmpty();
    for (const StatePtr &state : std::as_const(_downloads)) {
        busy = busy || state->status == DownloadStatus::receiving;
    }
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
