#pragma once

#include "app/data/media_ref.h"
#include "app/data/upload_progress.h"
#include "app/media/media_progress.h"
#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <utility>

namespace tazu {

class AccountContext;
class Api;
class CipherCache;
class Downloads;
class FrameRouter;
class Prefs;

// Upload, fetch and the memory cache of the signed-in account's encrypted
// media. It has no connection of its own: every request goes through the
// client's current Api. Whatever arrives is checked against its reference
// before it is decrypted and shown.
class MediaService final : public QObject {
    Q_OBJECT

public:
    // A share from 0 to 1.
    using OnProgress = std::function<void(double)>;
    using OnStatus = std::function<void(const UploadProgress &)>;

    static constexpr qint64 maxUpload = 209'715'200;
    // Plaintext kept in memory: never one file over the first, never more than the second in all.
    static constexpr qint64 maxMemoryItem = 78'643'200;
    static constexpr qint64 maxMemory = 157'286'400;

    // Set by the direct-transfer service: a ciphertext from another
    // member's device, or nothing. Its failures count as nothing.
    using ReplicaFetcher = std::function<QCoro::Task<std::optional<QByteArray>>(MediaRef, OnProgress)>;
    // Set by the direct-transfer service: the cached ciphertexts changed.
    using ReplicaAnnouncer = std::function<QCoro::Task<void>()>;

    // The largest ciphertext of any media: that of a file of maxUpload bytes.
    static constexpr qint64 maxCipher = 220'200'960;
    // The most bytes a download of the media takes: its recorded ciphertext
    // size, never more than any media has.
    [[nodiscard]] static qint64 downloadBound(const MediaRef &ref);

    MediaService(AccountContext &account, Prefs &prefs);

    ReplicaFetcher replicaFetcher;
    ReplicaAnnouncer replicaAnnouncer;

    // The current account's stores, made on first use and kept for the life
    // of the process.
    [[nodiscard]] std::shared_ptr<Downloads> downloads();
    [[nodiscard]] std::shared_ptr<CipherCache> cipherCache();

    // The memory-cache entry of the id, which becomes the most recently used:
    // plaintext of encrypted media or of this device's uploads, never a
    // public picture.
    [[nodiscard]] std::optional<QByteArray> cached(const QString &id);
    // The id's download progress, made at 0 when missing; dropped by clear().
    [[nodiscard]] std::shared_ptr<MediaProgress> progressOf(const QString &id);

    // The plaintext of an encrypted media file. Concurrent calls for one id
    // share a single download.
    QCoro::Task<QByteArray> fetch(MediaRef ref);
    // An unencrypted public picture (avatars, covers, group pictures), as the
    // server holds it. It is cached apart from encrypted media, so bytes
    // fetched this way never pass for an attachment of the same id.
    QCoro::Task<QByteArray> fetchPublic(QString id);
    // Encrypts and uploads a file of a chat. `hints` is the pending reference
    // of the message being sent: its mime, name, w, h, dur, thumb and wave
    // pass into the complete reference. Both callbacks are required.
    QCoro::Task<MediaRef> upload(qint64 chatId, QByteArray bytes, MediaRef hints, OnProgress onProgress,
                                 OnStatus onStatus);
    // An encrypted file bound to no chat: the user's own stickers.
    QCoro::Task<MediaRef> uploadShared(QByteArray bytes, QString mime, std::optional<qint64> width,
                                       std::optional<qint64> height);
    // An unencrypted public picture: its new media id. Only the memory cache
    // keeps its bytes, under the public key that fetchPublic reads.
    QCoro::Task<QString> uploadPublic(QByteArray bytes, OnProgress onProgress = {});
    // Registers the frame of deleted media with the socket's router.
    void routeFrames(FrameRouter &router);
    // The message that held this media is gone; never fails.
    QCoro::Task<void> forget(QString id);
    // The account is changing: fetches still running lose their results.
    void clear();

private:
    // What a network operation began under: the client's account and this
    // store's scope, which a clear of the cache also renews.
    struct Scope {
        qint64 client = 0;
        qint64 media = 0;
    };

    [[nodiscard]] Scope _scope() const;
    // Public pictures sit beside encrypted media in the memory cache and the
    // running fetches, under keys no media id can take, so that fetch() never
    // serves one as a decrypted file.
    [[nodiscard]] static QString _publicKey(const QString &id);
    // Refuses to go on once the account the operation began for is gone.
    static void _checkAccount(const QPointer<MediaService> &self, const Scope &scope);
    // Completes `done` with the outcome of the fetch registered under the ref's id.
    QCoro::Task<void> _run(MediaRef ref, QPointer<Api> api, Scope scope, Completer<QByteArray> done);
    QCoro::Task<QByteArray> _fetch(MediaRef ref, QPointer<Api> api, Scope scope);
    QCoro::Task<QByteArray> _download(const MediaRef &ref, QPointer<Api> api, Scope scope);
    QCoro::Task<void> _runPublic(QString id, QPointer<Api> api, Scope scope, Completer<QByteArray> done);
    // The plaintext from the disk cache; an entry that does not decrypt goes.
    QCoro::Task<std::optional<QByteArray>> _fromCache(MediaRef ref, std::shared_ptr<CipherCache> cache);
    // The ciphertext from a replica, else from the server.
    QCoro::Task<QByteArray> _fromNetwork(MediaRef ref, QPointer<Api> api, Scope scope);
    // Keeps a ciphertext in the disk cache and tells the replica service; never fails.
    QCoro::Task<void> _keep(std::shared_ptr<CipherCache> cache, QString id, QByteArray cipher,
                            std::optional<qint64> chat);
    // Refuses to go on once the store's account scope the operation began under is gone.
    static void _checkScope(const QPointer<MediaService> &self, const Scope &scope);
    // Sets the id's download progress while the scope lasts.
    [[nodiscard]] OnProgress _progressSetter(const QString &id, Scope scope);
    // Memory-cache entries by key: a media id, or a public picture's own key.
    [[nodiscard]] std::optional<QByteArray> _recall(const QString &key);
    void _remember(const QString &key, const QByteArray &bytes);

    AccountContext &_account;
    Prefs &_prefs;
    qint64 _generation = 0;
    // Least recently used first.
    std::list<std::pair<QString, QByteArray>> _memory;
    QHash<QString, std::list<std::pair<QString, QByteArray>>::iterator> _memoryIndex;
    qint64 _memoryBytes = 0;
    QHash<QString, Completer<QByteArray>> _inflight;
    QHash<QString, std::shared_ptr<MediaProgress>> _progress;
    // By account text (server and user id) and by account key.
    QHash<QString, std::shared_ptr<Downloads>> _downloadsByAccount;
    QHash<QString, std::shared_ptr<CipherCache>> _cachesByKey;
};

} // namespace tazu
