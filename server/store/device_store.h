#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

// One device is one session: every sign-in makes a new one with its own token.
struct DeviceRow {
    qint64 id = 0;
    qint64 userId = 0;
    QString name;
    QString platform;
    qint64 createdAt = 0;
    qint64 lastActiveAt = 0;
    std::optional<qint64> revokedAt;
    std::optional<qint64> signedPreKeyId; // set while the device is registered
};

class DeviceStore final {
public:
    explicit DeviceStore(Database &db) : _db(db) {}

    [[nodiscard]] qint64 create(qint64 userId, const QString &name, const QString &platform,
                                const QByteArray &tokenHash, qint64 now);
    // The live device whose token has this hash.
    [[nodiscard]] std::optional<DeviceRow> liveByTokenHash(const QByteArray &tokenHash);
    [[nodiscard]] std::optional<DeviceRow> byId(qint64 id);
    // Every device the user ever had, revoked ones included, oldest first.
    [[nodiscard]] QList<qint64> allOfUser(qint64 userId);
    // Not revoked, oldest first.
    [[nodiscard]] QList<DeviceRow> liveOfUser(qint64 userId);
    // Not revoked and holding a signed pre-key, in ascending id order: the
    // devices a message must be sealed for.
    [[nodiscard]] QList<qint64> registeredOfUser(qint64 userId);
    // The same for every current member of a chat, by user id; members
    // without such a device are absent.
    [[nodiscard]] QHash<qint64, QList<qint64>> registeredInChat(qint64 chatId);
    void touch(qint64 id, qint64 now);
    // Marks the device revoked and drops its pre-keys; false when it was
    // unknown or already revoked.
    bool revoke(qint64 id, qint64 now);

private:
    Database &_db;
};

} // namespace tazu::server
