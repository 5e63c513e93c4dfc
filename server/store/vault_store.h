#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

struct Versioned {
    qint64 version = 0;
    QByteArray blob;
};

// Sealed documents kept with optimistic versions: the account vault and the
// per-user blobs. The server never looks inside.
class VaultStore final {
public:
    explicit VaultStore(Database &db) : _db(db) {}

    [[nodiscard]] std::optional<Versioned> vault(qint64 userId);
    // Stores `blob` as version + 1 when `expected` is the stored version (0
    // when none is stored); the new version, or nothing on a mismatch.
    [[nodiscard]] std::optional<qint64> putVault(qint64 userId, qint64 expected, const QByteArray &blob);
    [[nodiscard]] std::optional<Versioned> blob(qint64 userId, const QString &name);
    [[nodiscard]] std::optional<qint64> putBlob(qint64 userId, const QString &name, qint64 expected,
                                                const QByteArray &blob);

private:
    Database &_db;
};

} // namespace tazu::server
