/*
 * Caches profiles by id and tracks separately whether each one's online mark can be relied on.
 * Profiles from fetches, searches, frames and other models all pass through _store, which keeps
 * the cache, the first-stored order and the stale set in step. When the socket drops,
 * setPresenceLive(false) turns every entry offline and stale; after it returns, refreshPresence
 * asks for the stale ones one by one. A presence frame, or a profile stored while live, clears the
 * mark.
 */
#include "app/state/users_model.h"

#include "app/account/account_context.h"
#include "app/net/api.h"
#include "app/net/frame_router.h"
#include "protocol/incoming_frames.h"
#include "protocol/rules.h"

#include <QPointer>

namespace tazu {

namespace {

constexpr qsizetype kMinQuery = 2;

} // namespace

UsersModel::UsersModel(AccountContext &account) : _account(account) {}

std::optional<UserPublic> UsersModel::cached(qint64 id) const {
    const auto found = _cache.constFind(id);
    if (found == _cache.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void UsersModel::_store(UserPublic user) {
    // Appended only on first sight, so _order holds each cached id once and an update keeps its
    // place.
    if (!_cache.contains(user.id)) {
        _order.append(user.id);
    }
    if (_live) {
        _stale.remove(user.id);
    } else {
        // No frame would tell when it changes.
        user = user.copyWith(false, std::nullopt);
        _stale.insert(user.id);
    }
    _cache.insert(user.id, user);
}

QCoro::Task<std::optional<UserPublic>> UsersModel::get(qint64 id) {
    if (std::optional<UserPublic> user = cached(id)) {
        co_return user;
    }
    const auto running = _inFlight.constFind(id);
    if (running != _inFlight.constEnd()) {
        // Copied out of the hash: _fetch removes the entry before it completes the waiters, and a
        // reference would dangle.
        const Completer<std::optional<UserPublic>> waiter = *running;
        co_return co_await waiter;
    }
    Completer<std::optional<UserPublic>> done;
    // Registered before _fetch starts, because a fetch that ends without suspending removes the
    // entry at once; inserted afterwards, it would stay and later calls would join a finished
    // fetch.
    _inFlight.insert(id, done);
    _fetch(id, done);
    co_return co_await done;
}

QCoro::Task<std::optional<UserPublic>> UsersModel::_ask(qint64 id) {
    try {
        // Without a current Api the result is none, the same as for a failed request.
        if (Api *api = _account.currentApi()) {
            const QString path = QStringLiteral("/api/users/%1").arg(id);
            co_return UserPublic::fromJson(co_await api->get(path));
        }
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

// Never fails: every caller of get() learns only whether the user came.
QCoro::Task<void> UsersModel::_fetch(qint64 id, Completer<std::optional<UserPublic>> done) {
    QPointer<UsersModel> self(this);
    const std::optional<UserPublic> user = co_await _ask(id);
    if (self) {
        _inFlight.remove(id);
        if (user) {
            _store(*user);
            emit changed();
        }
    }
    // Completed even when the model is gone, or the callers waiting in get() would never resume.
    // While it lives, the profile is stored first, so a resumed caller finds it in the cache.
    done.complete(user);
}

void UsersModel::onUser(const UserPublic &user) {
    const auto old = _cache.constFind(user.id);
    // The online mark it keeps is as current as it was.
    const bool stale = _stale.contains(user.id);
    _store(old == _cache.constEnd() ? user : user.copyWith(old->online, user.lastSeenAt));
    if (stale) {
        _stale.insert(user.id);
    }
    emit changed();
}

void UsersModel::routeFrames(FrameRouter &router) {
    router.on(QStringLiteral("presence"), [this](J frame) -> QCoro::Task<void> {
        const PresenceFrame f = PresenceFrame::fromJson(frame);
        onPresence(f.userId, f.online, f.lastSeenAt);
        co_return;
    });
}

void UsersModel::onPresence(qint64 id, bool online, std::optional<qint64> lastSeenAt) {
    const auto found = _cache.constFind(id);
    if (found == _cache.constEnd()) {
        // Without a profile there is nothing to attach the presence to, so the frame is dropped.
        return;
    }
    _cache.insert(id, found->copyWith(online, lastSeenAt));
    _stale.remove(id);
    emit presenceChanged(id);
    emit changed();
}

void UsersModel::setPresenceLive(bool live) {
    if (_live == live) {
        return;
    }
    _live = live;
    // Going live changes no entry: the stale ones stay so until a frame or refreshPresence brings
    // news.
    if (live) {
        return;
    }
    for (auto it = _cache.begin(); it != _cache.end(); ++it) {
        *it = it->copyWith(false, std::nullopt);
        _stale.insert(it.key());
    }
    // Emitted after the whole cache was changed, so a slot that looks up another user also sees
    // them offline.
    for (const qint64 id : std::as_const(_stale)) {
        emit presenceChanged(id);
    }
    emit changed();
}

bool UsersModel::presenceKnown(qint64 id) const {
    // Also true for an id that is not cached, since only cached ids are ever put into _stale.
    return !_stale.contains(id);
}

QCoro::Task<void> UsersModel::refreshPresence() {
    QPointer<UsersModel> self(this);
    // The ids are copied first, because _order can change while a request is awaited.
    QList<qint64> asked;
    for (const qint64 id : std::as_const(_order)) {
        if (_stale.contains(id)) {
            asked.append(id);
        }
    }
    for (const qint64 id : std::as_const(asked)) {
        // A frame or a fetch may have brought it meanwhile.
        if (!_stale.contains(id)) {
            continue;
        }
        const std::optional<UserPublic> user = co_await _ask(id);
        // Lost again, the rest waits for the next return.
        if (!self || !_live) {
            co_return;
        }
        // Checked again after the wait: a presence frame that came meanwhile is newer than this
        // answer, and after clear() the user must not be stored again.
        if (!_stale.contains(id)) {
            continue;
        }
        if (user) {
            _store(*user);
        } else {
            // Unmarked so that the next refresh does not ask for this user again.
            _stale.remove(id);
        }
        emit changed();
    }
}

void UsersModel::put(const UserPublic &user) {
    _store(user);
}

void UsersModel::putAll(const QList<UserPublic> &users) {
    for (const UserPublic &user : users) {
        _store(user);
    }
    emit changed();
}

QCoro::Task<QList<UserPublic>> UsersModel::search(QString query) {
    const QString q = Rules::normalizeUsername(query);
    // Measured after normalizing, so characters that normalizing removes do not count.
    if (q.size() < kMinQuery) {
        co_return QList<UserPublic>();
    }
    Api &api = _account.api();
    QPointer<UsersModel> self(this);
    const Api::Query search{{QStringLiteral("q"), q}};
    const J reply = co_await api.get(QStringLiteral("/api/users/search"), search);
    QList<UserPublic> users = readList<UserPublic>(reply.objList("users"));
    if (self) {
        for (const UserPublic &user : users) {
            // Stored without changed(): the caller gets the users as the result.
            _store(user);
        }
    }
    co_return users;
}

QCoro::Task<std::optional<UserPublic>> UsersModel::byUsername(QString name) {
    const QString wanted = Rules::normalizeUsername(name).toLower();
    // A cached match answers without a request; there is no wait inside the loop, so _order and
    // _cache cannot change under it.
    for (const qint64 id : _order) {
        const UserPublic &user = _cache[id];
        if (user.username.toLower() == wanted) {
            co_return std::optional<UserPublic>(user);
        }
    }
    const QList<UserPublic> found = co_await search(wanted);
    // The search may also return users who only resemble the name, so the exact match is looked
    // for again.
    for (const UserPublic &user : found) {
        if (user.username.toLower() == wanted) {
            co_return std::optional<UserPublic>(user);
        }
    }
    co_return std::nullopt;
}

void UsersModel::clear() {
    _cache.clear();
    _order.clear();
    _stale.clear();
    emit changed();
}

} // namespace tazu
