// The media service's per-account stores on disk, the hooks of the replica
// service, public pictures and forgetting.

#include "app/media/media_service.h"

#include "app/account/account_context.h"
#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_post.h"
#include "app/media/media_sealing.h"
#include "app/net/api.h"
#include "app/net/frame_router.h"
#include "app/prefs.h"
#include "protocol/incoming_frames.h"
#include "util/detached.h"

#include <limits>

namespace tazu {

namespace {

constexpr qint64 kGib = 1'073'741'824;

} // namespace

std::shared_ptr<Downloads> MediaService::downloads() {
    const QString &server = _account.server();
    const qint64 userId = _account.signedInId();
    const QString account = server + QLatin1Char('|') + QString::number(userId);
    std::shared_ptr<Downloads> &found = _downloadsByAccount[account];
    if (!found) {
        found = std::make_shared<Downloads>(_prefs, server, userId);
    }
    return found;
}

std::shared_ptr<CipherCache> MediaService::cipherCache() {
    const QString key = downloads()->key();
    std::shared_ptr<CipherCache> &found = _cachesByKey[key];
    if (!found) {
        // Asked at every use, so a changed setting counts at once.
        CipherCache::Limit limit = [self = QPointer<MediaService>(this)]() -> qint64 {
            if (!self) {
                return -1;
            }
            const qint64 gb = self->_prefs.mediaCacheGb();
            if (gb < 0 || gb > std::numeric_limits<qint64>::max() / kGib) {
                return -1;
            }
            return gb * kGib;
        };
        found = std::make_shared<CipherCache>(key, std::move(limit));
    }
    return found;
}

QCoro::Task<std::optional<QByteArray>> MediaService::_fromCache(MediaRef ref, std::shared_ptr<CipherCache> cache) {
    std::optional<QByteArray> cipher;
    try {
        auto reading = cache->get(ref.id);
        cipher = co_await std::move(reading);
    } catch (...) {
        // A cache that cannot be read is only a miss.
    }
    if (!cipher) {
        co_return std::nullopt;
    }
    bool opened = false;
    QByteArray plain;
    try {
        auto opening = openMedia(*cipher, ref.key, std::nullopt);
        plain = co_await std::move(opening);
        opened = true;
    } catch (...) {
    }
    if (opened) {
        co_return plain;
    }
    // Stored under this id, yet not this file: it goes, and the network answers.
    try {
        auto removing = cache->remove(ref.id);
        co_await std::move(removing);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> MediaService::_keep(std::shared_ptr<CipherCache> cache, QString id, QByteArray cipher,
                                      std::optional<qint64> chat) {
    QPointer<MediaService> self(this);
    try {
        auto storing = cache->put(id, std::move(cipher), chat);
        co_await std::move(storing);
    } catch (...) {
        // The file itself arrived; only its next fetch costs more.
        co_return;
    }
    if (self && self->replicaAnnouncer) {
        startDetached(self->replicaAnnouncer(), QStringLiteral("раздача"));
    }
}

QCoro::Task<QString> MediaService::uploadPublic(QByteArray bytes, OnProgress onProgress) {
    QPointer<MediaService> self(this);
    const Scope scope = _scope();
    QPointer<Api> api(&_account.api());
    Api::Query query{{QStringLiteral("public"), QStringLiteral("1")}};
    auto posting = postMedia(api, bytes, std::move(query), std::move(onProgress));
    const QString id = co_await std::move(posting);
    if (self && _generation == scope.media) {
        _remember(_publicKey(id), bytes);
    }
    co_return id;
}

void MediaService::routeFrames(FrameRouter &router) {
    router.on(QStringLiteral("media_deleted"), [this](J frame) -> QCoro::Task<void> {
        co_await forget(MediaDeletedFrame::fromJson(frame).id);
    });
}

QCoro::Task<void> MediaService::forget(QString id) {
    QPointer<MediaService> self(this);
    if (const auto found = _memoryIndex.constFind(id); found != _memoryIndex.cend()) {
        _memoryBytes -= (*found)->second.size();
        _memory.erase(*found);
        _memoryIndex.erase(found);
    }
    bool removed = false;
    try {
        // Held here: the client may close while the files go, and the cache
        // goes with it.
        const std::shared_ptr<CipherCache> cache = cipherCache();
        auto removing = cache->remove(id);
        removed = co_await std::move(removing);
    } catch (...) {
        // Forgetting never fails; the next scan or trim finds what is left.
    }
    // Only the disk cache is offered to peers; a second forget of one file
    // (its message and its media both deleted) has nothing new to tell.
    if (removed && self && self->replicaAnnouncer) {
        startDetached(self->replicaAnnouncer(), QStringLiteral("раздача"));
    }
}

} // namespace tazu
