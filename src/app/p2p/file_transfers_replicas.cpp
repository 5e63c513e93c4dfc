// Media replicas: announcing the cached ciphertexts, fetching one from
// other members' devices, and clearing the cache.

#include "app/net/net_error.h"
#include "app/p2p/file_transfers.h"

#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/media/replica_policy.h"
#include "app/media/sha256_hex.h"
#include "app/net/api.h"
#include "app/p2p/replica_sink.h"
#include "app/p2p/transfer_link.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "e2e/e2e_engine.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/with_timeout.h"

#include <QTimer>

namespace tazu {

namespace {

const QString kCancelled = QStringLiteral("Передача отменена");
const QString kCacheCleared = QStringLiteral("Временные копии очищены");
// Put before a media id to form the file id of a replica transfer; clearMediaCache picks out the
// served links that carry replicas by this prefix.
const QString kMediaPrefix = QStringLiteral("media:");

// Turns a completer into a task, the form that firstOfWithTimeout is given. The completer is taken
// by value, so the coroutine keeps its own handle on the shared result while it waits.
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

// Refuses a size that is negative or above maxCipher, an answer without a hash, and a hash that
// differs from the one the reference already carries. Letter case is ignored in that comparison. A
// size of 0 passes, and so does an empty source list, which later gives a fetch without a result.
std::optional<Holders> readHolders(const J &answer, const MediaRef &ref) {
    Holders holders;
    holders.size = answer.integer("size");
    const std::optional<QString> hash = answer.strOrNull("hash");
    if (holders.size < 0 || holders.size > MediaService::maxCipher || !hash ||
        (ref.cipherHash && ref.cipherHash->toLower() != hash->toLower())) {
        return std::nullopt;
    }
    // Lower case, because _fetchReplicaFrom compares this text directly with the output of
    // sha256Hex.
    holders.hash = hash->toLower();
    holders.chat = answer.integer("chat");
    for (const J &source : answer.objList("sources")) {
        holders.sources.append({source.integer("device"), source.integer("user")});
    }
    return holders;
}

} // namespace

// The lambda that calls this is not a coroutine itself. Its values become parameters here and live
// in this coroutine's frame, so nothing depends on the lambda staying alive while the fetch waits.
QCoro::Task<std::optional<QByteArray>> FileTransfers::_fetchHook(QPointer<FileTransfers> transfers, MediaRef ref,
                                                                 std::function<void(double)> onProgress) {
    if (!transfers) {
        co_return std::nullopt;
    }
    co_return co_await transfers->_fetchReplica(std::move(ref), std::move(onProgress));
}

QCoro::Task<void> FileTransfers::_announceHook(QPointer<FileTransfers> transfers) {
    if (transfers) {
        co_await transfers->announceReplicas();
    }
}

// The hooks hold a QPointer because the media service belongs to the client and may call them
// after this object is gone. The fetcher then yields no bytes and the announcer does nothing.
void FileTransfers::_installReplicaHooks() {
    QPointer<FileTransfers> self(this);
    MediaService &media = _client.media();
    media.replicaFetcher = [self](MediaRef ref, MediaService::OnProgress onProgress) {
        return _fetchHook(self, std::move(ref), std::move(onProgress));
    };
    media.replicaAnnouncer = [self] { return _announceHook(self); };
    _announceTimer = new QTimer(this);
    connect(_announceTimer, &QTimer::timeout, this,
            [this] { startDetached(announceReplicas(), QStringLiteral("копии медиа")); });
    _announceTimer->start(_options.timings.announceEvery);
}

// --- Announcing ---

QCoro::Task<void> FileTransfers::announceReplicas() {
    // Callers share one running loop. A call made during a pass only asks for one more pass, so
    // three calls during the same pass lead to a single further one, and they wait until the loop
    // has ended.
    if (_disposed || !_client.e2e().ready() || _client.status() != AuthStatus::loggedIn) {
        co_return;
    }
    _announceAgain = true;
    if (!_announcing) {
        _announcing.emplace();
        startDetached(_announceLoop(*_announcing), QStringLiteral("копии медиа"));
    }
    const Completer<void> running = *_announcing;
    co_await running;
}

// Repeats _announceOnce until nobody has asked again, then settles the callers' shared completer.
// _announcing is emptied before that, so a caller that wakes up and announces again starts a new
// loop instead of joining a finished one. A missing server ends the loop with an exception that
// reaches the waiting callers.
QCoro::Task<void> FileTransfers::_announceLoop(Completer<void> done) {
    QPointer<FileTransfers> self(this);
    try {
        do {
            // Cleared before the pass, not after it, so that a request arriving while the pass
            // runs is kept.
            _announceAgain = false;
            co_await _announceOnce();
        } while (self && _announceAgain && !_disposed && _client.e2e().engine() &&
                 _client.status() == AuthStatus::loggedIn);
    } catch (...) {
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

// Tells the server which ciphertexts this device holds, replicaBatch at a time, and deletes from
// the cache those the server names in return. Apart from the missing server, failures are reported
// here and do not reach the loop.
QCoro::Task<void> FileTransfers::_announceOnce() {
    Api *api = _client.currentApi();
    if (!api) {
        throw noServerError();
    }
    QPointer<Api> server(api);
    QPointer<FileTransfers> self(this);
    const std::shared_ptr<CipherCache> cache = _client.media().cipherCache();
    try {
        const bool sharing = co_await canShareReplicas(_client.prefs());
        QList<CipherCache::Item> copies;
        // Without permission to share, the list stays empty but is still sent, so the server gets
        // a reset with no copies.
        if (sharing) {
            copies = co_await cache->inventory();
        }
        // The test for start == 0 lets one post go out even when there are no copies. With two
        // full batches and one copy more there are three posts, and the first alone carries reset
        // as true.
        for (qsizetype start = 0; start == 0 || start < copies.size(); start += replicaBatch) {
            Json batch = Json::array();
            for (const CipherCache::Item &item : copies.mid(start, replicaBatch)) {
                batch.push_back(Json{{"id", jsonKey(item.id)}, {"hash", jsonKey(item.record.hash)},
                                     {"size", item.record.size}});
            }
            // Reading the inventory and removing entries both wait, so the server object or this
            // one may have gone since the last post.
            if (!self || !server) {
                co_return;
            }
            const Json body{{"reset", start == 0}, {"copies", std::move(batch)}};
            const QString path = QStringLiteral("/api/media/replicas");
            const J answer = co_await server->post(path, body);
            const std::optional<Json> remove = answer.raw("remove");
            // An answer without a list of removals is not an error: the next batch still goes out.
            if (!remove || !remove->is_array()) {
                continue;
            }
            for (const Json &entry : *remove) {
                if (entry.is_string()) {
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

QCoro::Task<std::optional<QByteArray>> FileTransfers::_fetchReplica(MediaRef ref,
                                                                    std::function<void(double)> onProgress) {
    // A fetch above the limit is not queued. It returns empty at once, the same result as when no
    // source had the bytes.
    if (_disposed || _replicaFetches >= maxReplicaFetches) {
        co_return std::nullopt;
    }
    QPointer<FileTransfers> self(this);
    _replicaFetches += 1;
    std::optional<QByteArray> result;
    std::exception_ptr failure;
    try {
        result = co_await _fetchReplicaInner(std::move(ref), std::move(onProgress));
    } catch (...) {
        // The exception is kept until the counter has gone down; otherwise each failed fetch would
        // use up one of the places for good.
        failure = std::current_exception();
    }
    if (self) {
        _replicaFetches -= 1;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Asks the server who holds the ciphertext and tries the devices one after another, at most
// maxReplicaSources of them, until one delivers bytes with the right hash. Empty means that none
// did; an exception means that there was no server, the request failed or the fetch was cancelled.
QCoro::Task<std::optional<QByteArray>> FileTransfers::_fetchReplicaInner(MediaRef ref,
                                                                         std::function<void(double)> onProgress) {
    Api *api = _client.currentApi();
    if (!api) {
        throw noServerError();
    }
    QPointer<FileTransfers> self(this);
    // Remembered before the first wait. A later difference in scope means another account, and one
    // in _generation means that clearMediaCache has run.
    const std::optional<QString> scope = _currentScope();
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
    // The attempts share one sink. An attempt without bytes ends by pausing it, while one that
    // received the whole file discards its contents, so wrong bytes are not handed on to the next
    // device.
    const auto sink = std::make_shared<ReplicaSink>(*scope, ref.id, holders->size);
    for (const auto &[device, user] : holders->sources.mid(0, maxReplicaSources)) {
        // Covers the time spent on the request for sources, before the first device is contacted.
        if (!self || _currentScope() != scope || _generation != generation) {
            throw StateError(kCancelled);
        }
        P2pFileInfo file;
        file.id = kMediaPrefix + ref.id;
        file.name = ref.id;
        file.size = holders->size;
        file.mime = QStringLiteral("application/octet-stream");
        file.dev = device;
        auto state = std::make_shared<DownloadState>(file, holders->chat, user);
        // The filled completer marks this state as a replica fetch. _fetchReplicaFrom waits on it,
        // and clearMediaCache finds the fetches to stop by it.
        state->replica.emplace();
        state->sink = sink;
        state->scope = scope;
        // Registered before connecting, because _onError and _watch find the state of a link
        // through _fetching and then this map.
        _downloads.insert(state->key(), state);
        std::optional<QByteArray> bytes = co_await _fetchReplicaFrom(state, holders->hash, onProgress);
        if (bytes) {
            co_return bytes;
        }
        // A cleared cache or another account ends the fetch, not just the attempt.
        if (!self || _currentScope() != scope || _generation != generation) {
            throw StateError(kCancelled);
        }
    }
    co_return std::nullopt;
}

// Runs one attempt against one device: connects, waits at most replicaSourceLimit for the bytes,
// checks their hash and then takes the link and state down whatever the outcome. Failures are
// reported and returned as empty, so that the caller can go on to the next device.
QCoro::Task<std::optional<QByteArray>> FileTransfers::_fetchReplicaFrom(StatePtr state, QString hash,
                                                                        std::function<void(double)> onProgress) {
    QPointer<FileTransfers> self(this);
    const std::shared_ptr<ReceiveSink> sink = state->sink;
    const QMetaObject::Connection listener = connect(this, &FileTransfers::changed, this, [state, onProgress] {
        const qint64 size = state->file.size;
        // 500 of 2000 bytes give 0.25. An empty file counts as complete, which also avoids
        // dividing by zero.
        onProgress(size <= 0 ? 1.0 : std::clamp(static_cast<double>(state->received) / static_cast<double>(size), 0.0, 1.0));
    });
    std::optional<QByteArray> result;
    try {
        const Completer<QByteArray> replica = *state->replica;
        startDetached(_connect(state), QStringLiteral("копия медиа"));
        const std::optional<QByteArray> bytes =
            co_await firstOfWithTimeout(replicaBytes(replica), _options.timings.replicaSourceLimit);
        if (bytes) {
            // The bytes are already in memory, so the stored parts can go before the hash is
            // known, and a mismatch leaves nothing behind.
            co_await sink->discard();
            if (sha256Hex(*bytes) == hash) {
                result = bytes;
            } else {
                std::fprintf(stderr, "копия медиа: устройство %lld прислало другие байты\n",
                             static_cast<long long>(state->file.dev));
            }
        }
    } catch (...) {
        reportDetachedFailure(QStringLiteral("копия медиа"), std::current_exception());
    }
    disconnect(listener);
    // A source that ran out of time leaves its wait for the replica pending, and nothing settles it once the
    // state is dropped below: end it, so that it does not wait for ever.
    state->replica->fail(std::make_exception_ptr(StateError(kCancelled)));
    state->retryTimer.reset();
    // Fetched before state->link is cleared, since the goodbye and the drop below still need it.
    const LinkPtr link = _linkOf(state);
    state->link.reset();
    if (link && self) {
        try {
            co_await _bye(link);
        } catch (...) {
            // The link may be gone already.
        }
        // Asked again because _bye waits for the network, and this object may go away meanwhile.
        if (self) {
            co_await _drop(link);
        }
    }
    co_await sink->pause();
    // Removed only while the entry is still this state: another download may have been stored
    // under the same key during the waits above.
    if (self && _downloads.value(state->key()) == state) {
        _downloads.remove(state->key());
    }
    co_return result;
}

// --- Clearing ---

QCoro::Task<void> FileTransfers::clearMediaCache() {
    QPointer<FileTransfers> self(this);
    // Raised before anything else, so that fetches already running notice it at their next check
    // and stop instead of moving on to another device.
    _generation += 1;
    const std::shared_ptr<CipherCache> cache = _client.media().cipherCache();
    // Read before the first wait, so that clearReplicaParts works on the account current now even
    // if another one logs in meanwhile.
    const QString scope = _client.media().downloads()->key();
    _client.media().clear();
    // Collected first and dropped afterwards, because _drop removes entries from _serving and
    // _links and must not do so while the loop walks over them.
    QList<LinkPtr> served;
    for (auto it = _serving.cbegin(); it != _serving.cend(); ++it) {
        if (it.value().startsWith(kMediaPrefix) && _links.contains(it.key())) {
            served.append(_links.value(it.key()));
        }
    }
    for (const LinkPtr &link : served) {
        if (!self) {
            co_return;
        }
        co_await _bye(link);
        if (self) {
            co_await _drop(link);
        }
    }
    // Copied for the same reason: _downloads can change during the waits in the next loop.
    QList<StatePtr> fetches;
    for (const StatePtr &state : std::as_const(_downloads)) {
        if (state->replica) {
            fetches.append(state);
        }
    }
    for (const StatePtr &state : fetches) {
        if (!self) {
            co_return;
        }
        // The transfer is paused before its sink is discarded, and the state is failed last, when
        // its parts are gone.
        co_await pause(state->key());
        if (state->sink) {
            co_await state->sink->discard();
        }
        if (self) {
            _fail(state, kCacheCleared);
        }
    }
    co_await clearReplicaParts(scope);
    co_await cache->clear();
    if (self) {
        // Comes after the cache is cleared, so that the server hears what is left. With an empty
        // cache that is one post with reset as true and no copies.
        co_await announceReplicas();
    }
}

} // namespace tazu
