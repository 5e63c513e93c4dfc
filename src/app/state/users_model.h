#pragma once

#include "protocol/user_public.h"
#include "util/completer.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <optional>

namespace tazu {

class AccountContext;
class FrameRouter;

// The cache of other users' public profiles by id. Chats, groups, search,
// presence and user frames fill it; screens read it synchronously and ask
// it to fetch the profiles it does not hold yet.
class UsersModel final : public QObject {
    Q_OBJECT

public:
    explicit UsersModel(AccountContext &account);

    [[nodiscard]] std::optional<UserPublic> cached(qint64 id) const;
    // The cached profile, else one shared fetch per id; none on any failure.
    QCoro::Task<std::optional<UserPublic>> get(qint64 id);
    // Stores the profile, keeping the online mark of the entry it replaces.
    void onUser(const UserPublic &user);
    // Registers the presence frame with the socket's router.
    void routeFrames(FrameRouter &router);
    // Only for cached users: the online mark, and the last-seen time when given.
    void onPresence(qint64 id, bool online, std::optional<qint64> lastSeenAt);
    // Stores without notifying.
    void put(const UserPublic &user);
    // Stores all, then notifies once.
    void putAll(const QList<UserPublic> &users);
    // Presence comes only over the socket. While it is down no online mark is
    // current: every user shows offline and their presence is unknown, and so
    // is that of users stored meanwhile.
    void setPresenceLive(bool live);
    // Whether the online mark of `id` is current.
    [[nodiscard]] bool presenceKnown(qint64 id) const;
    // Asks the server again about every user whose presence went unknown; one
    // that cannot be fetched is left with what was known.
    QCoro::Task<void> refreshPresence();
    // Users found by the server; queries shorter than two characters ask nothing.
    QCoro::Task<QList<UserPublic>> search(QString query);
    // The user with exactly this username, letter case aside.
    QCoro::Task<std::optional<UserPublic>> byUsername(QString name);
    void clear();

signals:
    void changed();
    // A cached user's online mark or last-seen time changed: comes just
    // before the changed() of the same change, so a view may show it alone.
    void presenceChanged(qint64 id);

private:
    void _store(UserPublic user);
    // The server's profile of `id`; none on any failure.
    QCoro::Task<std::optional<UserPublic>> _ask(qint64 id);
    QCoro::Task<void> _fetch(qint64 id, Completer<std::optional<UserPublic>> done);

    AccountContext &_account;
    QHash<qint64, UserPublic> _cache;
    // Ids in the order they were first stored.
    QList<qint64> _order;
    QHash<qint64, Completer<std::optional<UserPublic>>> _inFlight;
    bool _live = true;
    // Users whose online mark is not current.
    QSet<qint64> _stale;
};

} // namespace tazu
