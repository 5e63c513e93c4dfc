// Media replicas: announcing the cached ciphertexts, fetching one from
// other members' devices, and clearing the cache.

#include "app/p2p/media_replicas.h"

#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/media/replica_policy.h"
#include "app/media/sha256_hex.h"
#include "app/net/api.h"
#include "app/net/net_error.h"
#include "app/p2p/replica_sink.h"
#include "app/p2p/share_server.h"
#include "app/p2p/transfer_links.h"
#include "app/account/account_context.h"
#include "app/state/e2e_model.h"
#include "app/state/signed_in_session.h"
#include "e2e/e2e_engine.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/with_timeout.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace tazu {

namespace {

// Ends a fetch once the account or the cache generation has changed, and settles the replica wait
// that _fetchFrom gives up.
const QString kCancelled = QStringLiteral("Передача отменена");
const QString kCacheCleared = QStringLiteral("Временные копии очищены");

// Wraps the completer in a task that firstOfWithTimeout can race against the time limit; taken by
// value, so the coroutine's frame keeps its own copy.
QCoro::Task<QByteArray> replicaBytes(Completer<QByteArray> replica) {
    co_return co_await replica;
}

// The server's list of holders: its size and hash, or none when the
// answer cannot be trusted for a fetch.
struct Holders {
    qint64 size = 0;
    QString hash;
    qint64 chat = 0;
    QList<std::pair<qint64, qint64>> sources; // device, user
};

// A size from 0 to maxCipher passes. A missing hash refuses the answer, and so does one that
// differs from the reference's own hash, letter case aside. The hash is kept in lower case for the
// comparison with the digest in _fetchFrom.
std::optional<Holders> readHolders(const J &answer, const MediaRef &ref) {
    Holders holders;
    holders.size = answer.integer("size");
    const std::optional<QString> hash = answer.strOrNull("hash");
    if (holders.size < 0 || holders.size > MediaService::maxCipher || !hash ||
        (ref.cipherHash && ref.cipherHash->toLower() != hash->toLower())) {
        return std::nullopt;
    }
    holders.hash = hash->toLower();
    holders.chat = answer.integer("chat");
    // The server's order is kept, because _fetchInner tries only the first maxReplicaSources
    // entries.
    for (const J &source : answer.objList("sources")) {
        holders.sources.append({source.integer("device"), source.integer("user")});
    }
    return holders;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> MediaReplicas::_fetchHook(QPointer<MediaReplicas> replicas, MediaRef ref,
                                                                 OnProgress onProgress) {
    if (!replicas) {
        co_return std::nullopt;
    }
    co_return co_await replicas->_fetch(std::move(ref), std::move(onProgress));
}

QCoro::Task<void> MediaReplicas::_announceHook(QPointer<MediaReplicas> replicas) {
    if (replicas) {
        co_await replicas->announce();
    }
}

MediaReplicas::MediaReplicas(Needs needs, FileDownloads &downloads, TransferLinks &links, TransferContext context)
    : _needs(needs), _downloads(downloads), _links(links), _context(std::move(context)) {
    // The hooks hold a guarded pointer instead of this. The lambdas are not coroutines themselves:
    // they pass a copy to a static one, whose frame owns it, so a running call does not depend on
    // the lambda's captures.
    QPointer<MediaReplicas> self(this);
    MediaService &media = _needs.media;
    media.replicaFetcher = [self](MediaRef ref, MediaService::OnProgress onProgress) {
        return _fetchHook(self, std::move(ref), std::move(onProgress));
    };
    media.replicaAnnouncer = [self] { return _announceHook(self); };
    _announceTimer = new QTimer(this);
    connect(_announceTimer, &QTimer::timeout, this,
            [this] { startDetached(announce(), QStringLiteral("копии медиа")); });
    _announceTimer->start(_context.options.timings.announceEvery);
}

void MediaReplicas::dispose() {
    // Refuses new fetches and announcements; a pass under way still sends its batches, and the
    // loop ends after it.
    _disposed = true;
    _announceTimer->stop();
}

void MediaReplicas::progressed() {
    // Iterates over a copy, since a callback may start or end a fetch and so change _progress
    // during the loop.
    const QHash<DownloadState *, OnProgress> running = _progress;
    for (auto it = running.cbegin(); it != running.cend(); ++it) {
        const qint64 size = it.key()->file.size;
        const qint64 received = it.key()->received;
        // 50 of 200 bytes gives 0.25; an empty file counts as done, which also avoids dividing by
        // zero, and receiving more than the stated size stays at 1.
        it.value()(size <= 0 ? 1.0 : std::clamp(static_cast<double>(received) / static_cast<double>(size), 0.0, 1.0));
    }
}

// --- Announcing ---

QCoro::Task<void> MediaReplicas::announce() {
    if (_disposed || !_needs.e2e.ready() || _needs.session.status() != AuthStatus::loggedIn) {
        co_return;
    }
    // Set even while a pass runs: the loop then makes one more. Two calls during a pass set the
    // same flag, so they cost one extra pass, not two.
    _announceAgain = true;
    if (!_announcing) {
        // Filled before the loop starts, because its presence is what makes later calls join
        // instead of starting a second loop.
        _announcing.emplace();
        startDetached(_announceLoop(*_announcing), QStringLiteral("копии медиа"));
    }
    const Completer<void> running = *_announcing;
    co_await running;
}

QCoro::Task<void> MediaReplicas::_announceLoop(Completer<void> done) {
    QPointer<MediaReplicas> self(this);
    try {
        do {
            // Cleared before the pass, not after it: a call that arrives while the pass waits may
            // concern a copy the inventory has already missed, and must survive until the loop's
            // test.
            _announceAgain = false;
            co_await _announceOnce();
        } while (self && _announceAgain && !_disposed && _needs.e2e.engine() &&
                 _needs.session.status() == AuthStatus::loggedIn);
    } catch (...) {
        // Emptied before the completer settles, so that a waiter resumed by it can start a new
        // loop instead of joining a finished one.
        if (self && _announcing) {
            _announcing.reset();
        }
        done.fail(std::current_exception());
        co_return;
    }
    if (self && _announcing) {
        _announcing.reset();
    }
    done.complete();
}

QCoro::Task<void> MediaReplicas::_announceOnce() {
    Api *api = _needs.account.currentApi();
    if (!api) {
        // Thrown outside the try below, so a missing server fails the loop's completer, while a
        // failed request is only reported.
        throw noServerError();
    }
    QPointer<Api> server(api);
    QPointer<MediaReplicas> self(this);
    // The shared hold keeps the cache usable across the waits, even if this object goes meanwhile.
    const std::shared_ptr<CipherCache> cache = _needs.media.cipherCache();
    try {
        const bool sharing = co_await canShareReplicas(_needs.prefs);
        QList<CipherCache::Item> copies;
        if (sharing) {
            copies = co_await cache->inventory();
        }
        // The first round runs even with nothing to list, so sharing switched off or an empty
        // cache still sends an empty batch with reset. 450 copies go out in three rounds, of 200,
        // 200 and 50.
        for (qsizetype start = 0; start == 0 || start < copies.size(); start += replicaBatch) {
            Json batch = Json::array();
            for (const CipherCache::Item &item : copies.mid(start, replicaBatch)) {
                batch.push_back(Json{{"id", jsonKey(item.id)}, {"hash", jsonKey(item.record.hash)},
                                     {"size", item.record.size}});
            }
            // Checked in every round, since both may have gone during the inventory, the previous
            // request or a removal.
            if (!self || !server) {
                co_return;
            }
            // Only the first batch carries reset; setting it on later ones would mark each as the
            // start of a new list.
            const Json body{{"reset", start == 0}, {"copies", std::move(batch)}};
            const QString path = QStringLiteral("/api/media/replicas");
            const J answer = co_await server->post(path, body);
            const std::optional<Json> remove = answer.raw("remove");
            if (!remove || !remove->is_array()) {
                continue;
            }
            for (const Json &entry : *remove) {
                if (entry.is_string()) {
                    // The answer names copies this device should no longer hold; entries that are
                    // not strings are skipped.
                    co_await cache->remove(jsonString(entry.get<std::string>()));
                }
            }
        }
    } catch (...) {
        // The next trigger, at the latest the timer, tries again.
        reportDetachedFailure(QStringLiteral("копии медиа"), std::current_exception());
    }
}

// --- Fetching ---

QCoro::Task<std::optional<QByteArray>> MediaReplicas::_fetch(MediaRef ref, OnProgress onProgress) {
    // A fetch over the limit is turned away at once instead of queued, and gets the same empty
    // result as one that found no source.
    if (_disposed || _fetches >= maxReplicaFetches) {
        co_return std::nullopt;
    }
    QPointer<MediaReplicas> self(this);
    _fetches += 1;
    std::optional<QByteArray> result;
    std::exception_ptr failure;
    try {
        result = co_await _fetchInner(std::move(ref), std::move(onProgress));
    } catch (...) {
        // Held back until the count is lowered; otherwise each failed fetch would use up one of
        // the maxReplicaFetches places for good.
        failure = std::current_exception();
    }
    if (self) {
        _fetches -= 1;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<std::optional<QByteArray>> MediaReplicas::_fetchInner(MediaRef ref, OnProgress onProgress) {
    Api *api = _needs.account.currentApi();
    if (!api) {
        throw noServerError();
    }
    QPointer<MediaReplicas> self(this);
    // Scope and generation are noted before the first wait, so that an account change or a cleared
    // cache during the request is noticed as well.
    const std::optional<QString> scope = _context.scope();
    const qint64 generation = _generation;
    const QString path = QStringLiteral("/api/media/") + ref.id + QStringLiteral("/sources");
    const J answer = co_await api->get(path);
    if (!self || !scope) {
        co_return std::nullopt;
    }
    const std::optional<Holders> holders = readHolders(answer, ref);
    if (!holders) {
        co_return std::nullopt;
    }
    // One sink serves all the sources in turn; they are tried one after another, so no two write
    // to it at once.
    const auto sink = std::make_shared<ReplicaSink>(*scope, ref.id, holders->size);
    for (const auto &[device, user] : holders->sources.mid(0, maxReplicaSources)) {
        if (!self || _context.scope() != scope || _generation != generation) {
            throw StateError(kCancelled);
        }
        P2pFileInfo file;
        // The prefix marks the share as media; clearCache picks the served links to end by the
        // same prefix.
        file.id = ShareServer::mediaPrefix + ref.id;
        file.name = ref.id;
        file.size = holders->size;
        file.mime = QStringLiteral("application/octet-stream");
        file.dev = device;
        auto state = std::make_shared<DownloadState>(file, holders->chat, user);
        // _fetchFrom dereferences this completer without a test, so it must exist before the call.
        state->replica.emplace();
        state->sink = sink;
        state->scope = scope;
        std::optional<QByteArray> bytes = co_await _fetchFrom(state, holders->hash, onProgress);
        if (bytes) {
            co_return bytes;
        }
        // A cleared cache or another account ends the fetch, not just the attempt.
        if (!self || _context.scope() != scope || _generation != generation) {
            throw StateError(kCancelled);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> MediaReplicas::_fetchFrom(FileDownloads::StatePtr state, QString hash,
                                                                 OnProgress onProgress) {
    QPointer<MediaReplicas> self(this);
    const std::shared_ptr<ReceiveSink> sink = state->sink;
    // The key is a raw pointer, valid because this coroutine holds the state; the entry is removed
    // below before that hold ends.
    _progress.insert(state.get(), onProgress);
    std::optional<QByteArray> result;
    try {
        const Completer<QByteArray> replica = *state->replica;
        _downloads.fetch(state);
        const std::optional<QByteArray> bytes =
            co_await firstOfWithTimeout(replicaBytes(replica), _context.options.timings.replicaSourceLimit);
        if (bytes) {
            // The bytes are in memory by now, so the part goes whether or not they match; after a
            // mismatch the next source does not build on them.
            co_await sink->discard();
            if (sha256Hex(*bytes) == hash) {
                result = bytes;
            } else {
                std::fprintf(stderr, "копия медиа: устройство %lld прислало другие байты\n",
                             static_cast<long long>(state->file.dev));
            }
        }
    } catch (...) {
        // A failure here costs only this source: the result stays empty and _fetchInner moves on
        // to the next.
        reportDetachedFailure(QStringLiteral("копия медиа"), std::current_exception());
    }
    if (self) {
        _progress.remove(state.get());
    }
    // A source that ran out of time leaves its wait for the replica pending, and nothing settles it once the
    // state is dropped below: end it, so that it does not wait for ever.
    state->replica->fail(std::make_exception_ptr(StateError(kCancelled)));
    state->retryTimer.reset();
    // A local hold keeps the link for both calls below, after the state has let go of it; a
    // goodbye that throws does not skip the drop.
    const TransferLinkPtr link = FileDownloads::linkOf(state);
    state->link.reset();
    if (link && self) {
        try {
            co_await _links.bye(link);
        } catch (...) {
            // The link may be gone already.
        }
        if (self) {
            co_await _links.drop(link);
        }
    }
    co_await sink->pause();
    if (self) {
        _downloads.forget(state);
    }
    co_return result;
}

// --- Clearing ---

QCoro::Task<void> MediaReplicas::clearCache() {
    QPointer<MediaReplicas> self(this);
    // Raised before the first wait, so a running fetch whose source fails from here on ends
    // instead of trying the next one.
    _generation += 1;
    // The cache and the scope are held locally, so the last two clearing steps do not need this
    // object.
    const std::shared_ptr<CipherCache> cache = _needs.media.cipherCache();
    const QString scope = _needs.media.downloads()->key();
    _needs.media.clear();
    for (const TransferLinks::Served &served : _links.served()) {
        if (!served.shareId.startsWith(ShareServer::mediaPrefix)) {
            continue;
        }
        if (!self) {
            co_return;
        }
        co_await _links.bye(served.link);
        if (self) {
            co_await _links.drop(served.link);
        }
    }
    for (const FileDownloads::StatePtr &state : _downloads.replicas()) {
        if (!self) {
            co_return;
        }
        // Paused first, so that the download is not still writing to the sink when its part is
        // discarded.
        co_await _downloads.pause(state->key());
        if (state->sink) {
            co_await state->sink->discard();
        }
        if (self) {
            _downloads.fail(state, kCacheCleared);
        }
    }
    co_await clearReplicaParts(scope);
    co_await cache->clear();
    if (self) {
        // Comes after the cache is emptied, so the inventory finds nothing and the reset replaces
        // the old list; if a pass is already running, another follows it.
        co_await announce();
    }
}

} // namespace tazu
