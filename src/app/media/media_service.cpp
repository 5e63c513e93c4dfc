#include "app/media/media_service.h"

#include "app/data/media_format.h"
#include "app/media/media_sealing.h"
#include "app/net/api.h"
#include "app/state/tazu_client.h"
#include "crypto/media_crypto.h"
#include "protocol/api_error.h"
#include "protocol/media_id.h"
#include "util/detached.h"

#include <cmath>

namespace tazu {

namespace {

const QString kNoServer = QStringLiteral("Нет соединения с сервером");
const QString kAccountChanged = QStringLiteral("Аккаунт сменился");
const QString kSizeMismatch = QStringLiteral("Размер файла не совпал");
const QString kBadReference = QStringLiteral("Неверная ссылка на медиафайл");
const QString kBadAnswerId = QStringLiteral("Сервер вернул неверный id медиафайла");
const QString kOffline =
    QStringLiteral("Копии файла сейчас недоступны. Попроси участника с файлом открыть Tazu и повтори попытку");
const QString kStickerName = QStringLiteral("sticker.png");

constexpr double kEncryptShare = 0.3;
constexpr double kDownloadShare = 0.9;
constexpr qsizetype kMediaKeyLength = 32;

// Public pictures live beside encrypted media in the memory cache and the
// running fetches, under keys no media id can take.
QString publicKey(const QString &id) {
    return QStringLiteral("public/") + id;
}

QString mediaPath(const QString &id) {
    return QStringLiteral("/api/media/") + id;
}

qint64 partOf(double fraction, qint64 total) {
    return std::llround(fraction * static_cast<double>(total));
}

// Posts a sealed file; the answer's id is outside input that becomes a URL
// path and a cache file name, so only a real media id is taken.
QCoro::Task<QString> postMedia(QPointer<Api> api, QByteArray cipher, Api::Query query, Api::Progress progress) {
    if (!api) {
        throw StateError(kNoServer);
    }
    auto posting = api->upload(std::move(cipher), std::move(query), std::move(progress));
    const J answer = co_await std::move(posting);
    QString id = answer.str("id");
    if (!isMediaId(id)) {
        throw FormatError(kBadAnswerId);
    }
    co_return id;
}

} // namespace

MediaService::MediaService(TazuClient &client) : _client(client) {}

MediaService::Scope MediaService::_scope() const {
    return Scope{_client.generation(), _generation};
}

void MediaService::_checkAccount(const QPointer<MediaService> &self, const Scope &scope) {
    if (!self || self->_client.generation() != scope.client) {
        throw StateError(kAccountChanged);
    }
}

std::optional<QByteArray> MediaService::cached(const QString &id) {
    if (!isMediaId(id)) {
        return std::nullopt;
    }
    return _recall(id);
}

std::optional<QByteArray> MediaService::_recall(const QString &key) {
    const auto found = _memoryIndex.constFind(key);
    if (found == _memoryIndex.cend()) {
        return std::nullopt;
    }
    _memory.splice(_memory.end(), _memory, *found);
    return _memory.back().second;
}

std::shared_ptr<MediaProgress> MediaService::progressOf(const QString &id) {
    auto &holder = _progress[id];
    if (!holder) {
        holder = std::make_shared<MediaProgress>();
    }
    return holder;
}

void MediaService::_remember(const QString &key, const QByteArray &bytes) {
    if (bytes.size() > maxMemoryItem) {
        return;
    }
    if (const auto old = _memoryIndex.constFind(key); old != _memoryIndex.cend()) {
        _memoryBytes -= (*old)->second.size();
        _memory.erase(*old);
    }
    _memory.emplace_back(key, bytes);
    _memoryIndex.insert(key, std::prev(_memory.end()));
    _memoryBytes += bytes.size();
    while (_memoryBytes > maxMemory && !_memory.empty()) {
        _memoryBytes -= _memory.front().second.size();
        _memoryIndex.remove(_memory.front().first);
        _memory.pop_front();
    }
}

// --- Fetch ---

QCoro::Task<QByteArray> MediaService::fetch(MediaRef ref) {
    if (auto hit = cached(ref.id)) {
        co_return *hit;
    }
    Api &api = _client.api();
    if (!isMediaId(ref.id) || ref.key.size() != kMediaKeyLength) {
        throw FormatError(kBadReference);
    }
    auto running = _inflight.constFind(ref.id);
    if (running == _inflight.cend()) {
        running = _inflight.insert(ref.id, Completer<QByteArray>());
        (void)progressOf(ref.id);
        startDetached(_run(ref, QPointer<Api>(&api), _scope(), *running), QStringLiteral("медиа"));
    }
    const Completer<QByteArray> done = *running;
    co_return co_await done;
}

QCoro::Task<void> MediaService::_run(MediaRef ref, QPointer<Api> api, Scope scope, Completer<QByteArray> done) {
    QPointer<MediaService> self(this);
    try {
        auto fetching = _fetch(ref, std::move(api), scope);
        done.complete(co_await std::move(fetching));
    } catch (...) {
        done.fail(std::current_exception());
    }
    // After a clear the map belongs to the next account.
    if (self && _generation == scope.media) {
        _inflight.remove(ref.id);
    }
}

QCoro::Task<QByteArray> MediaService::_fetch(MediaRef ref, QPointer<Api> api, Scope scope) {
    QPointer<MediaService> self(this);
    // The server is the only source so far; cheaper ones go before it.
    auto downloading = _download(ref, std::move(api), scope);
    const QByteArray cipher = co_await std::move(downloading);
    auto opening = openMedia(cipher, ref.key, ref.cipherHash);
    QByteArray plain = co_await std::move(opening);
    if (plain.size() != ref.size) {
        throw StateError(kSizeMismatch);
    }
    if (!self || _generation != scope.media) {
        throw StateError(kAccountChanged);
    }
    progressOf(ref.id)->set(1.0);
    _remember(ref.id, plain);
    co_return plain;
}

QCoro::Task<QByteArray> MediaService::_download(const MediaRef &ref, QPointer<Api> api, Scope scope) {
    if (!api) {
        throw StateError(kNoServer);
    }
    Api::Progress progress = [self = QPointer<MediaService>(this), id = ref.id, scope](double fraction) {
        if (self && self->_generation == scope.media) {
            self->progressOf(id)->set(kDownloadShare * fraction);
        }
    };
    try {
        auto downloading = api->download(mediaPath(ref.id), std::move(progress));
        co_return co_await std::move(downloading);
    } catch (const ApiError &error) {
        if (error.status() == 410) {
            throw ApiError(410, QStringLiteral("media_offline"), kOffline);
        }
        throw;
    }
}

// --- Public pictures ---

QCoro::Task<QByteArray> MediaService::fetchPublic(QString id) {
    const QString key = publicKey(id);
    if (auto hit = _recall(key)) {
        co_return *hit;
    }
    Api &api = _client.api();
    if (!isMediaId(id)) {
        throw FormatError(kBadReference);
    }
    auto running = _inflight.constFind(key);
    if (running == _inflight.cend()) {
        running = _inflight.insert(key, Completer<QByteArray>());
        startDetached(_runPublic(id, QPointer<Api>(&api), _scope(), *running), QStringLiteral("медиа"));
    }
    const Completer<QByteArray> done = *running;
    co_return co_await done;
}

QCoro::Task<void> MediaService::_runPublic(QString id, QPointer<Api> api, Scope scope, Completer<QByteArray> done) {
    QPointer<MediaService> self(this);
    const QString key = publicKey(id);
    try {
        if (!api) {
            throw StateError(kNoServer);
        }
        auto downloading = api->download(mediaPath(id));
        const QByteArray bytes = co_await std::move(downloading);
        if (!self || _generation != scope.media) {
            throw StateError(kAccountChanged);
        }
        _remember(key, bytes);
        done.complete(bytes);
    } catch (...) {
        done.fail(std::current_exception());
    }
    if (self && _generation == scope.media) {
        _inflight.remove(key);
    }
}

// --- Upload ---

QCoro::Task<MediaRef> MediaService::upload(qint64 chatId, QByteArray bytes, MediaRef hints, OnProgress onProgress,
                                           OnStatus onStatus) {
    if (bytes.size() > maxUpload) {
        throw ApiError(413, QStringLiteral("too_large"),
                       QStringLiteral("Файл больше %1 пока не отправить").arg(formatBytes(maxUpload)));
    }
    QPointer<Api> api(&_client.api());
    QPointer<MediaService> self(this);
    const Scope scope = _scope();
    const QByteArray key = MediaCrypto::newKey();
    const qint64 plainSize = bytes.size();

    onStatus(UploadProgress{UploadPhase::encrypting, 0, plainSize});
    OnProgress encrypting = [onProgress, onStatus, plainSize](double f) {
        onProgress(kEncryptShare * f);
        onStatus(UploadProgress{UploadPhase::encrypting, partOf(f, plainSize), plainSize});
    };
    auto sealing = sealMedia(bytes, key, this, std::move(encrypting));
    const SealedMedia sealed = co_await std::move(sealing);
    // The encryption may have outlasted the account it began for; its file
    // must not go out under the next account's token.
    _checkAccount(self, scope);

    const qint64 cipherSize = sealed.cipher.size();
    Api::Progress sending = [onProgress, onStatus, cipherSize](double f) {
        onProgress(kEncryptShare + (1.0 - kEncryptShare) * f);
        const UploadPhase phase = f >= 1.0 ? UploadPhase::confirming : UploadPhase::uploading;
        onStatus(UploadProgress{phase, partOf(f, cipherSize), cipherSize});
    };
    Api::Query query{{QStringLiteral("chatId"), QString::number(chatId)}};
    auto posting = postMedia(api, sealed.cipher, std::move(query), std::move(sending));
    const QString id = co_await std::move(posting);
    if (self && _generation == scope.media) {
        _remember(id, bytes);
    }
    // Every field the upload does not own comes from the hints.
    MediaRef ref = std::move(hints);
    ref.id = id;
    ref.cipherHash = sealed.cipherHash;
    ref.cipherSize = cipherSize;
    ref.chat = chatId;
    ref.key = key;
    ref.size = plainSize;
    co_return ref;
}

QCoro::Task<MediaRef> MediaService::uploadShared(QByteArray bytes, QString mime, std::optional<qint64> width,
                                                 std::optional<qint64> height) {
    QPointer<Api> api(&_client.api());
    QPointer<MediaService> self(this);
    const Scope scope = _scope();
    const QByteArray key = MediaCrypto::newKey();
    auto sealing = sealMedia(bytes, key, this);
    const SealedMedia sealed = co_await std::move(sealing);
    _checkAccount(self, scope);
    Api::Query query{{QStringLiteral("public"), QStringLiteral("1")}};
    auto posting = postMedia(api, sealed.cipher, std::move(query), {});
    const QString id = co_await std::move(posting);
    if (self && _generation == scope.media) {
        _remember(id, bytes);
    }
    MediaRef ref;
    ref.id = id;
    ref.key = key;
    ref.size = bytes.size();
    ref.mime = std::move(mime);
    ref.name = kStickerName;
    ref.w = width;
    ref.h = height;
    co_return ref;
}

// --- Account scope ---

QCoro::Task<void> MediaService::forget(QString id) {
    if (const auto found = _memoryIndex.constFind(id); found != _memoryIndex.cend()) {
        _memoryBytes -= (*found)->second.size();
        _memory.erase(*found);
        _memoryIndex.erase(found);
    }
    co_return;
}

void MediaService::clear() {
    ++_generation;
    _inflight.clear();
    _progress.clear();
    _memory.clear();
    _memoryIndex.clear();
    _memoryBytes = 0;
}

} // namespace tazu
