#include "store/user_store.h"

#include "store/database.h"

#include <QSet>

namespace tazu::server {

namespace {

const QString kUserColumns =
    QStringLiteral("id, username, display_name, bio, avatar, avatar_anim, cover, style_json, identity, kdf, kdf_salt,"
                   " kdf_iterations, auth_hash, email, login_codes, created_at, last_seen_at");

UserRow readUser(const QSqlQuery &q) {
    UserRow row;
    row.id = q.value(0).toLongLong();
    row.username = q.value(1).toString();
    row.displayName = q.value(2).toString();
    row.bio = q.value(3).toString();
    row.avatar = optText(q.value(4));
    row.avatarAnim = optText(q.value(5));
    row.cover = optText(q.value(6));
    row.styleJson = optText(q.value(7));
    row.identity = q.value(8).toByteArray();
    row.kdf = q.value(9).toString();
    row.kdfSalt = q.value(10).toByteArray();
    row.kdfIterations = q.value(11).toLongLong();
    row.authHash = q.value(12).toByteArray();
    row.email = optText(q.value(13));
    row.loginCodes = q.value(14).toBool();
    row.createdAt = q.value(15).toLongLong();
    row.lastSeenAt = optInt(q.value(16));
    return row;
}

// Fixed statements per slot: the column name never comes from outside.
QString pictureUpdate(PictureSlot slot) {
    switch (slot) {
    case PictureSlot::avatar:
        return QStringLiteral("UPDATE users SET avatar = ? WHERE id = ?");
    case PictureSlot::avatarAnim:
        return QStringLiteral("UPDATE users SET avatar_anim = ? WHERE id = ?");
    case PictureSlot::cover:
        return QStringLiteral("UPDATE users SET cover = ? WHERE id = ?");
    }
    Q_UNREACHABLE();
}

} // namespace

qint64 UserStore::create(const NewUser &user) {
    auto q = _db.run(QStringLiteral("INSERT INTO users (username, username_lc, display_name, display_name_lc, kdf,"
                                    " kdf_salt, kdf_iterations, auth_hash, identity, created_at)"
                                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {user.username, user.username.toLower(), user.displayName, user.displayName.toLower(), user.kdf,
                      user.kdfSalt, user.kdfIterations, user.authHash,
                      user.identity.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(user.identity),
                      user.createdAt});
    return q.lastInsertId().toLongLong();
}

QList<UserRow> UserStore::_select(const QString &where, const QVariantList &args) {
    auto q = _db.run(QStringLiteral("SELECT ") + kUserColumns + QStringLiteral(" FROM users ") + where, args);
    QList<UserRow> rows;
    while (q.next()) {
        rows.append(readUser(q));
    }
    return rows;
}

std::optional<UserRow> UserStore::byId(qint64 id) {
    auto rows = _select(QStringLiteral("WHERE id = ?"), {id});
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return rows.first();
}

std::optional<UserRow> UserStore::byUsername(const QString &username) {
    auto rows = _select(QStringLiteral("WHERE username_lc = ?"), {username.toLower()});
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return rows.first();
}

std::optional<qint64> UserStore::idByEmail(const QString &email) {
    return optInt(
        _db.scalar(QStringLiteral("SELECT id FROM users WHERE email_lc = ?"), {email.toLower()}).value_or(QVariant()));
}

QList<UserRow> UserStore::search(const QString &q, int limit) {
    const QString needle = q.toLower();
    QList<UserRow> found;
    QSet<qint64> seen;
    const auto take = [&](const QList<UserRow> &rows) {
        for (const auto &row : rows) {
            if (found.size() >= limit) {
                return;
            }
            if (!seen.contains(row.id)) {
                seen.insert(row.id);
                found.append(row);
            }
        }
    };
    take(_select(QStringLiteral("WHERE username_lc = ?"), {needle}));
    take(_select(QStringLiteral("WHERE substr(username_lc, 1, length(?)) = ? ORDER BY username_lc LIMIT ?"),
                 {needle, needle, limit + 1}));
    take(_select(QStringLiteral("WHERE instr(display_name_lc, ?) > 0 ORDER BY id LIMIT ?"), {needle, limit + 2}));
    return found;
}

void UserStore::setDisplayName(qint64 id, const QString &name) {
    _db.run(QStringLiteral("UPDATE users SET display_name = ?, display_name_lc = ? WHERE id = ?"),
            {name, name.toLower(), id});
}

void UserStore::setBio(qint64 id, const QString &bio) {
    _db.run(QStringLiteral("UPDATE users SET bio = ? WHERE id = ?"), {bio, id});
}

void UserStore::setStyle(qint64 id, const std::optional<QString> &styleJson) {
    _db.run(QStringLiteral("UPDATE users SET style_json = ? WHERE id = ?"), {orNull(styleJson), id});
}

void UserStore::setPicture(qint64 id, PictureSlot slot, const std::optional<QString> &mediaId) {
    _db.run(pictureUpdate(slot), {orNull(mediaId), id});
}

void UserStore::setLoginCodes(qint64 id, bool on) {
    _db.run(QStringLiteral("UPDATE users SET login_codes = ? WHERE id = ?"), {on ? 1 : 0, id});
}

void UserStore::setIdentity(qint64 id, const QByteArray &identity) {
    _db.run(QStringLiteral("UPDATE users SET identity = ? WHERE id = ?"), {identity, id});
}

void UserStore::setEmail(qint64 id, const std::optional<QString> &email) {
    const std::optional<QString> lower = email ? std::optional<QString>(email->toLower()) : std::nullopt;
    _db.run(QStringLiteral("UPDATE users SET email = ?, email_lc = ? WHERE id = ?"),
            {orNull(email), orNull(lower), id});
}

void UserStore::setLastSeen(qint64 id, qint64 at) {
    _db.run(QStringLiteral("UPDATE users SET last_seen_at = ? WHERE id = ?"), {at, id});
}

void UserStore::addAvatarHistory(qint64 id, const AvatarEntry &entry, qint64 at) {
    _db.run(QStringLiteral("INSERT INTO avatar_history (user_id, avatar, avatar_anim, at) VALUES (?, ?, ?, ?)"),
            {id, orNull(entry.avatar), orNull(entry.avatarAnim), at});
}

QList<AvatarEntry> UserStore::avatarHistory(qint64 id, int limit) {
    auto q = _db.run(
        QStringLiteral("SELECT avatar, avatar_anim FROM avatar_history WHERE user_id = ? ORDER BY id DESC LIMIT ?"),
        {id, limit});
    QList<AvatarEntry> entries;
    while (q.next()) {
        entries.append({optText(q.value(0)), optText(q.value(1))});
    }
    return entries;
}

} // namespace tazu::server
