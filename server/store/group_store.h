#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

// Group records on top of the chat tables: membership changes, roles,
// posting bans, the look, the policy, the invite link and the ban list.
class GroupStore final {
public:
    explicit GroupStore(Database &db) : _db(db) {}

    [[nodiscard]] qint64 create(const QString &title, qint64 createdBy, qint64 now);
    // `seenFrom`: the newest message id the member will not see.
    void addMember(qint64 chatId, qint64 userId, const QString &role, qint64 now, qint64 seenFrom);
    void removeMember(qint64 chatId, qint64 userId);
    void setRole(qint64 chatId, qint64 userId, const QString &role);
    void setSilenced(qint64 chatId, qint64 userId, qint64 until);

    void setTitle(qint64 chatId, const QString &title);
    void setAbout(qint64 chatId, const QString &about);
    void setFace(qint64 chatId, const std::optional<QString> &faceJson);
    void setPolicy(qint64 chatId, const std::optional<QString> &policyJson);
    void setInvite(qint64 chatId, const std::optional<QString> &invite);
    [[nodiscard]] std::optional<qint64> byInvite(const QString &invite);

    void ban(qint64 chatId, qint64 userId, qint64 now);
    void unban(qint64 chatId, qint64 userId);
    [[nodiscard]] bool isBanned(qint64 chatId, qint64 userId);
    // Oldest ban first.
    [[nodiscard]] QList<qint64> banned(qint64 chatId);
    // The last member left: bans, read events and the link go; the record
    // stays so that the files of the chat keep their owner.
    void dissolve(qint64 chatId);

private:
    Database &_db;
};

} // namespace tazu::server
