#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace tazu::server {

class Database;

struct StoredSignedPreKey {
    qint64 id = 0;
    QByteArray key;
    QByteArray signature;
};

struct OneTimeKey {
    qint64 id = 0;
    QByteArray key;
};

// The pre-keys a device publishes so that others can open sessions with it.
class DevicePreKeyStore final {
public:
    explicit DevicePreKeyStore(Database &db) : _db(db) {}

    void setSignedPreKey(qint64 deviceId, const StoredSignedPreKey &key, qint64 now);
    [[nodiscard]] std::optional<StoredSignedPreKey> signedPreKey(qint64 deviceId);
    // Adds keys; a key with an id already held replaces it.
    void putOneTime(qint64 deviceId, const QList<OneTimeKey> &keys);
    void clearOneTime(qint64 deviceId);
    // Keeps the `keep` largest ids.
    void trimOneTime(qint64 deviceId, int keep);
    [[nodiscard]] qint64 oneTimeCount(qint64 deviceId);
    // Removes and returns the key with the smallest id: each is handed out once.
    [[nodiscard]] std::optional<OneTimeKey> takeOneTime(qint64 deviceId);
    // Every device of the user loses its pre-keys (a new identity was published).
    void unregisterUser(qint64 userId);

private:
    Database &_db;
};

} // namespace tazu::server
