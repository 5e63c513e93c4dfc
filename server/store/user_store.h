#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

struct UserRow {
    qint64 id = 0;
    QString username;
    QString displayName;
    QString bio;
    std::optional<QString> avatar;
    std::optional<QString> avatarAnim;
    std::optional<QString> cover;
    std::optional<QString> styleJson;
    QByteArray identity; // empty while none is published
    QString kdf;
    QByteArray kdfSalt;
    qint64 kdfIterations = 0;
    QByteArray authHash;
    std::optional<QString> email; // a confirmed address only
    bool loginCodes = false;
    qint64 createdAt = 0;
    std::optional<qint64> lastSeenAt;
};

struct NewUser {
    QString username;
    QString displayName;
    QString kdf;
    QByteArray kdfSalt;
    qint64 kdfIterations = 0;
    QByteArray authHash;
    QByteArray identity;
    qint64 createdAt = 0;
};

struct AvatarEntry {
    std::optional<QString> avatar;
    std::optional<QString> avatarAnim;
};

// The three picture slots of a profile.
enum class PictureSlot { avatar, avatarAnim, cover };

// Accounts and their public profiles. User names are unique without case.
class UserStore final {
public:
    explicit UserStore(Database &db) : _db(db) {}

    [[nodiscard]] qint64 create(const NewUser &user);
    [[nodiscard]] std::optional<UserRow> byId(qint64 id);
    [[nodiscard]] std::optional<UserRow> byUsername(const QString &username);
    // The account a confirmed address belongs to.
    [[nodiscard]] std::optional<qint64> idByEmail(const QString &email);
    // Exact user name, then user names starting with `q`, then display names
    // holding it; all without case.
    [[nodiscard]] QList<UserRow> search(const QString &q, int limit);

    void setDisplayName(qint64 id, const QString &name);
    void setBio(qint64 id, const QString &bio);
    void setStyle(qint64 id, const std::optional<QString> &styleJson);
    void setPicture(qint64 id, PictureSlot slot, const std::optional<QString> &mediaId);
    void setLoginCodes(qint64 id, bool on);
    void setIdentity(qint64 id, const QByteArray &identity);
    void setEmail(qint64 id, const std::optional<QString> &email);
    void setLastSeen(qint64 id, qint64 at);

    void addAvatarHistory(qint64 id, const AvatarEntry &entry, qint64 at);
    // Newest first.
    [[nodiscard]] QList<AvatarEntry> avatarHistory(qint64 id, int limit);

private:
    [[nodiscard]] QList<UserRow> _select(const QString &where, const QVariantList &args);

    Database &_db;
};

} // namespace tazu::server
