/*
 * Finds the plaintext of media in memory, saved downloads, the cipher cache, a replica or the
 * server, in that order, and encrypts and posts uploads. fetch() and fetchPublic() join a fetch
 * already running through its Completer in `_inflight`, and the detached run behind it answers the
 * waiters. clear() raises `_generation`; code that resumes after a wait compares it with the Scope
 * taken at the start before it touches the memory cache, the running fetches or the progress map.
 * An upload checks the account's own generation before it posts.
 */
#include "app/media/media_service.h"

#include "app/account/account_context.h"
#include "app/data/media_format.h"
#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_post.h"
#include "app/media/media_sealing.h"
#include "app/net/api.h"
#include "app/net/net_error.h"
#include "crypto/media_crypto.h"
#include "protocol/api_error.h"
#include "protocol/media_id.h"
#include "util/detached.h"

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

const QString kAccountChanged = QStringLiteral("Аккаунт сменился");
const QString kSizeMismatch = QStringLiteral("Размер файла не совпал");
const QString kBadReference = QStringLiteral("Неверная ссылка на медиафайл");
const QString kOffline =
    QStringLiteral("Копии файла сейчас недоступны. Попроси участника с файлом открыть Tazu и повтори попытку");
const QString kStickerName = QStringLiteral("sticker.png");
const QString kMediaCorruptCopy = QStringLiteral("Повреждённая копия файла");

constexpr double kEncryptShare = 0.3;
// A finished transfer shows 0.9; _fetch sets 1.0 only after the plaintext is there and its size
// matches.
constexpr double kDownloadShare = 0.9;
constexpr qsizetype kMediaKeyLength = 32;

QString mediaPath(const QString &id) {
    return QStringLiteral("/api/media/") + id;
}

// Rounds to the nearest whole byte, halves upward: 0.25 of 10 bytes is 2.5 and gives 3.
qint64 partOf(double fraction, qint64 total) {
    return std::llround(fraction * static_cast<double>(total));
}

// A broken or hostile server must not fill the memory: a body longer than
// `bound` is cut off and counts as a corrupt copy.
QCoro::Task<QByteArray> downloadUpTo(QPointer<Api> api, QString id, Api::Progress progress, qint64 bound) {
    if (!api) {
        throw noServerError();
    }
    try {
        auto downloading = api->download(mediaPath(id), std::move(progress), bound);
        co_return co_await std::move(downloading);
    } catch (const NetError &error) {
        // Only a body over the bound becomes a corrupt copy; other network errors keep their type
        // for the callers.
        if (error.tooLarge()) {
            throw StateError(kMediaCorruptCopy);
        }
        throw;
    }
}

} // namespace

qint64 MediaService::downloadBound(const MediaRef &ref) {
    // The size comes from the sender's message: it alone sets no bound above
    // what any media may have.
    return std::min(ref.cipherSize.value_or(maxCipher), maxCipher);
}

QString MediaService::_publicKey(const QString &id) {
    return QStringLiteral("public/") + id;
}

MediaService::MediaService(AccountContext &account, Prefs &prefs) : _account(account), _prefs(prefs) {}

MediaService::Scope MediaService::_scope() const {
    return Scope{_account.generation(), _generation};
}

// Looks only at the account's generation, so a clear() alone does not stop an upload that is still
// encrypting.
void MediaService::_checkAccount(const QPointer<MediaService> &self, const Scope &scope) {
    if (!self || self->_account.generation() != scope.client) {
        throw StateError(kAccountChanged);
    }
}

void MediaService::_checkScope(const QPointer<MediaService> &self, const Scope &scope) {
    if (!self || self->_generation != scope.media) {
        throw StateError(kAccountChanged);
    }
}

std::optional<QByteArray> MediaService::cached(const QString &id) {
    // Refuses the prefixed keys of public pictures, which _recall would find in the same index.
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
    // Splicing moves the node to the recently used end without invalidating its iterator, so the
    // index needs no update.
    _memory.splice(_memory.end(), _memory, *found);
    return _memory.back().second;
}

// The holder is shared: a view that asks before the fetch begins sees its later progress. After
// clear() the id gets a new holder and the old one hears nothing more.
std::shared_ptr<MediaProgress> MediaService::progressOf(const QString &id) {
    auto &holder = _progress[id];
    if (!holder) {
        holder = std::make_shared<MediaProgress>();
    }
    return holder;
}

void MediaService::_remember(const QString &key, const QByteArray &bytes) {
    // The limit for one item is half of maxMemory, so the newest entry always survives the
    // eviction below.
    if (bytes.size() > maxMemoryItem) {
        return;
    }
    // The old entry's bytes leave the total first; otherwise the key would count twice and its old
    // node would stay in the list without an index.
    if (const auto old = _memoryIndex.constFind(key); old != _memoryIndex.cend()) {
        _memoryBytes -= (*old)->second.size();
        _memory.erase(*old);
    }
    _memory.emplace_back(key, bytes);
    _memoryIndex.insert(key, std::prev(_memory.end()));
    _memoryBytes += bytes.size();
    // Drops the least recently used entries. With 150,000,000 bytes held, adding 10,000,000 makes
    // 160,000,000, over the 157,286,400 allowed, so entries go from the front until the total
    // fits.
    while (_memoryBytes > maxMemory && !_memory.empty()) {
        _memoryBytes -= _memory.front().second.size();
        // The key is read from the front node, so the index entry must go before the node does.
        _memoryIndex.remove(_memory.front().first);
        _memory.pop_front();
    }
}

// --- Fetch ---

QCoro::Task<QByteArray> MediaService::fetch(MediaRef ref) {
    if (auto hit = cached(ref.id)) {
        co_return *hit;
    }
    Api &api = _account.api();
    // The id becomes part of a URL path and the key must have 32 bytes, so both are checked before
    // a store or a request sees them.
    if (!isMediaId(ref.id) || ref.key.size() != kMediaKeyLength) {
        throw FormatError(kBadReference);
    }
    // Gives the Completer of a running fetch, or a new one that is registered below. Its copies
    // share one outcome.
    Completer<QByteArray> done = _inflight.value(ref.id);
    if (!_inflight.contains(ref.id)) {
        // Taken before the run starts: a run that ends without waiting
        // (every store answering at once) removes its entry again.
        _inflight.insert(ref.id, done);
        (void)progressOf(ref.id);
        startDetached(_run(ref, QPointer<Api>(&api), _scope(), done), QStringLiteral("медиа"));
    }
    co_return co_await done;
}

QCoro::Task<void> MediaService::_run(MediaRef ref, QPointer<Api> api, Scope scope, Completer<QByteArray> done) {
    QPointer<MediaService> self(this);
    try {
        auto fetching = _fetch(ref, std::move(api), scope);
        done.complete(co_await std::move(fetching));
    } catch (...) {
        // This also catches the throw of _checkScope, so callers that wait across an account
        // change get an error instead of waiting forever.
        done.fail(std::current_exception());
    }
    // After a clear the map belongs to the next account.
    if (self && _generation == scope.media) {
        _inflight.remove(ref.id);
    }
}

QCoro::Task<QByteArray> MediaService::_fetch(MediaRef ref, QPointer<Api> api, Scope scope) {
    QPointer<MediaService> self(this);
    // Runs at once from fetch(), so these are the stores of the account at the call.
    const std::shared_ptr<Downloads> saved = downloads();
    const std::shared_ptr<CipherCache> cache = cipherCache();

    auto reading = saved->read(ref.id);
    const std::optional<QByteArray> copy = co_await std::move(reading);
    _checkScope(self, scope);
    // A saved copy of another length is passed over without an error, and the next source is
    // tried.
    if (copy && copy->size() == ref.size) {
        _remember(ref.id, *copy);
        co_return *copy;
    }

    auto fromCache = _fromCache(ref, cache);
    std::optional<QByteArray> plain = co_await std::move(fromCache);
    _checkScope(self, scope);
    if (!plain) {
        auto fetching = _fromNetwork(ref, std::move(api), scope);
        const QByteArray cipher = co_await std::move(fetching);
        // Bytes from a replica and from the server take the same path here, so a digest in the
        // reference is checked for both.
        auto opening = openMedia(cipher, ref.key, ref.cipherHash);
        plain = co_await std::move(opening);
        // Stands before _keep, so a ciphertext whose plaintext has the wrong size does not enter
        // the disk cache.
        if (plain->size() != ref.size) {
            throw StateError(kSizeMismatch);
        }
        // Kept for the account the fetch began for, even when that is gone now.
        auto keeping = _keep(cache, ref.id, cipher, ref.chat);
        co_await std::move(keeping);
    }
    _checkScope(self, scope);
    // The check above covers only the network path; this one also measures plaintext that came
    // from the disk cache.
    if (plain->size() != ref.size) {
        throw StateError(kSizeMismatch);
    }
    progressOf(ref.id)->set(1.0);
    _remember(ref.id, *plain);
    co_return *plain;
}

QCoro::Task<QByteArray> MediaService::_fromNetwork(MediaRef ref, QPointer<Api> api, Scope scope) {
    QPointer<MediaService> self(this);
    if (replicaFetcher) {
        // A copy of the function stays in this frame, so replacing the member during the wait does
        // not destroy the one in use.
        const ReplicaFetcher fetcher = replicaFetcher;
        std::optional<QByteArray> replica;
        try {
            auto asking = fetcher(ref, _progressSetter(ref.id, scope));
            replica = co_await std::move(asking);
        } catch (...) {
            // A peer that fails is only a missing replica.
        }
        // Outside the try on purpose: inside it, an account change would be swallowed as a missing
        // replica and a server download would begin.
        _checkScope(self, scope);
        if (replica) {
            co_return *replica;
        }
    }
    auto downloading = _download(ref, std::move(api), scope);
    co_return co_await std::move(downloading);
}

// `ref` is a reference into the frame of _fromNetwork, which waits for this task to end. A caller
// that did not wait would leave it dangling.
QCoro::Task<QByteArray> MediaService::_download(const MediaRef &ref, QPointer<Api> api, Scope scope) {
    try {
        auto downloading = downloadUpTo(std::move(api), ref.id, _progressSetter(ref.id, scope), downloadBound(ref));
        co_return co_await std::move(downloading);
    } catch (const ApiError &error) {
        // Status 410 gets a message that tells the user what to do; other statuses pass on
        // unchanged.
        if (error.status() == 410) {
            throw ApiError(410, QStringLiteral("media_offline"), kOffline);
        }
        throw;
    }
}

MediaService::OnProgress MediaService::_progressSetter(const QString &id, Scope scope) {
    return [self = QPointer<MediaService>(this), id, scope](double fraction) {
        // Without the check, a late report would make a holder in the map that now belongs to the
        // next account. A fraction of 0.5 is shown as 0.45.
        if (self && self->_generation == scope.media) {
            self->progressOf(id)->set(kDownloadShare * fraction);
        }
    };
}

// --- Public pictures ---

QCoro::Task<QByteArray> MediaService::fetchPublic(QString id) {
    const QString key = _publicKey(id);
    // Reads through _recall because cached() takes only plain media ids, not this prefixed key.
    if (auto hit = _recall(key)) {
        co_return *hit;
    }
    Api &api = _account.api();
    if (!isMediaId(id)) {
        throw FormatError(kBadReference);
    }
    Completer<QByteArray> done = _inflight.value(key);
    if (!_inflight.contains(key)) {
        // Taken before the run starts, which may end and remove its entry first.
        _inflight.insert(key, done);
        startDetached(_runPublic(id, QPointer<Api>(&api), _scope(), done), QStringLiteral("медиа"));
    }
    co_return co_await done;
}

QCoro::Task<void> MediaService::_runPublic(QString id, QPointer<Api> api, Scope scope, Completer<QByteArray> done) {
    QPointer<MediaService> self(this);
    const QString key = _publicKey(id);
    try {
        // An id alone records no size, so the general maximum is the bound.
        auto downloading = downloadUpTo(std::move(api), id, {}, maxCipher);
        const QByteArray bytes = co_await std::move(downloading);
        // A throw here lands in the catch below: bytes that arrive after clear() are not cached,
        // and the waiters get the error.
        _checkScope(self, scope);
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
    // A file of exactly 209,715,200 bytes passes; one byte more is refused before any encryption.
    if (bytes.size() > maxUpload) {
        throw ApiError(413, QStringLiteral("too_large"),
                       QStringLiteral("Файл больше %1 пока не отправить").arg(formatBytes(maxUpload)));
    }
    // The Api, scope and cache are taken before the first wait, so the upload stays tied to the
    // account it began for.
    QPointer<Api> api(&_account.api());
    QPointer<MediaService> self(this);
    const Scope scope = _scope();
    const std::shared_ptr<CipherCache> cache = cipherCache();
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
        // Sending fills what encryption left: half sent gives 0.3 + 0.7 * 0.5 = 0.65.
        onProgress(kEncryptShare + (1.0 - kEncryptShare) * f);
        // At 1 the whole body is sent but the server's id has not arrived yet, hence the separate
        // phase.
        const UploadPhase phase = f >= 1.0 ? UploadPhase::confirming : UploadPhase::uploading;
        onStatus(UploadProgress{phase, partOf(f, cipherSize), cipherSize});
    };
    Api::Query query{{QStringLiteral("chatId"), QString::number(chatId)}};
    auto posting = postMedia(api, sealed.cipher, std::move(query), std::move(sending));
    const QString id = co_await std::move(posting);
    // The ciphertext goes to the cache taken at the start, so a clear() since then does not matter
    // here. The memory cache below is shared between accounts and needs the matching generation.
    if (self) {
        auto keeping = _keep(cache, id, sealed.cipher, chatId);
        co_await std::move(keeping);
    }
    if (self && _generation == scope.media) {
        _remember(id, bytes);
    }
    // Every field the upload does not own comes from the hints.
    MediaRef ref = std::move(hints);
    ref.id = id;
    ref.cipherHash = sealed.cipherHash;
    ref.cipherSize = cipherSize;
    ref.chat = chatId;
    // The key was made for this upload and leaves the method only in this reference; without it
    // the posted ciphertext could not be decrypted.
    ref.key = key;
    ref.size = plainSize;
    co_return ref;
}

QCoro::Task<MediaRef> MediaService::uploadShared(QByteArray bytes, QString mime, std::optional<qint64> width,
                                                 std::optional<qint64> height) {
    QPointer<Api> api(&_account.api());
    QPointer<MediaService> self(this);
    const Scope scope = _scope();
    const QByteArray key = MediaCrypto::newKey();
    auto sealing = sealMedia(bytes, key, this);
    const SealedMedia sealed = co_await std::move(sealing);
    _checkAccount(self, scope);
    // The query names no chat, and although it says public, the body is still ciphertext that
    // needs the key in the returned reference.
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

void MediaService::clear() {
    // Running operations are not cancelled; they find the changed number when they resume and drop
    // their results.
    ++_generation;
    // Each run holds its own copy of its Completer, so earlier callers are still answered after
    // the map is emptied.
    _inflight.clear();
    _progress.clear();
    _memory.clear();
    // The index holds iterators into `_memory`, so it must be emptied together with the list,
    // before any lookup.
    _memoryIndex.clear();
    _memoryBytes = 0;
}

} // namespace tazu
