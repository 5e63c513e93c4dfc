#pragma once

#include "protocol/chat_dto.h"
#include "protocol/group_dto.h"
#include "protocol/j.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tazu {

class AccountContext;
class ChatsModel;
class E2eModel;
class FrameRouter;
class UsersModel;

// The cache of full group records by chat id, and the one way the client
// changes groups on the server. Most changes the user makes are also told
// to the group as a system note. Cleared in place when the account changes.
class GroupsModel final : public QObject {
    Q_OBJECT

public:
    GroupsModel(AccountContext &account, ChatsModel &chats, UsersModel &users, E2eModel &e2e);

    [[nodiscard]] std::optional<GroupDto> info(qint64 chatId) const;
    // The signed-in user's display name, "" while no user is known; it begins every note.
    [[nodiscard]] QString me() const;

    // Fetches the full record and caches it.
    QCoro::Task<GroupDto> load(qint64 chatId);
    // A full record learned without asking the server (filled in memory, as
    // benchmarks do); cached as if loaded.
    void remember(const GroupDto &group);
    // Every chat the chats model learns of; only groups matter here.
    void onChat(const ChatDto &chat);
    // Registers the frame of a chat that is gone with the socket's router.
    void routeFrames(FrameRouter &router);
    // The chat is gone for this user: left, removed or banned.
    QCoro::Task<void> onGone(qint64 chatId);
    void clear();

    // --- Operations; server refusals pass to the caller as ApiError ---
    // Gives the new chat's id.
    QCoro::Task<qint64> create(QString title, QList<UserPublic> members);
    // Joins by an invite token; gives the chat's id.
    QCoro::Task<qint64> join(QString token);
    // `changes`: the group settings to change, sent as they are.
    QCoro::Task<ChatDto> configure(qint64 chatId, Json changes);
    QCoro::Task<void> rename(qint64 chatId, QString title);
    QCoro::Task<void> addMembers(qint64 chatId, QList<UserPublic> users);
    QCoro::Task<void> removeMember(qint64 chatId, UserPublic user);
    QCoro::Task<void> leave(qint64 chatId);
    QCoro::Task<void> ban(qint64 chatId, UserPublic user);
    QCoro::Task<void> unban(qint64 chatId, qint64 userId);
    // `until`: ms since the epoch; 0 lifts the silence.
    QCoro::Task<void> silence(qint64 chatId, qint64 userId, qint64 until);
    QCoro::Task<void> setRole(qint64 chatId, qint64 userId, QString role);

signals:
    void changed();

private:
    // The trimmed title, or the ApiError the server would give for it.
    [[nodiscard]] static QString _checkedTitle(const QString &title);
    // Replaces the cached record; notifies.
    void _cache(qint64 chatId, const GroupDto &group);
    // Stamps a request for a full record as it leaves.
    [[nodiscard]] quint64 _asking();
    // Caches a record answered to the request stamped `asked`, unless one
    // asked for later is cached already: replies can come back out of order,
    // and a slow load must not undo what a later change answered.
    void _cacheAnswer(qint64 chatId, quint64 asked, const GroupDto &group);
    // Awaits a request started just before (under the same account) and caches the record it answers.
    QCoro::Task<void> _takeRecord(qint64 chatId, quint64 asked, QCoro::Task<J> request);
    // Tells the group what changed; a failure is only printed.
    QCoro::Task<void> _system(qint64 chatId, QString text);

    AccountContext &_account;
    ChatsModel &_chats;
    UsersModel &_users;
    E2eModel &_e2e;
    QHash<qint64, GroupDto> _groups;
    quint64 _lastAsked = 0;
    // The stamp of the request each cached record answered.
    QHash<qint64, quint64> _answered;
};

} // namespace tazu
