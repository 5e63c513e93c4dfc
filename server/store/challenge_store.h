/*
 * Gives an e-mailed code step its row type and a store that inserts it, finds it by id and updates
 * its attempt count and used mark.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

// An e-mailed code step: signing in ("login") or binding an address ("email").
struct ChallengeRow {
    QString id;
    QString purpose;
    qint64 userId = 0;
    QString email;
    QByteArray codeHash;
    qint64 createdAt = 0;
    qint64 expiresAt = 0;
    int attempts = 0;
    bool used = false;
    QString deviceName;
    QString devicePlatform;
};

class ChallengeStore final {
public:
    explicit ChallengeStore(Database &db) : _db(db) {}

    void create(const ChallengeRow &row);
    [[nodiscard]] std::optional<ChallengeRow> byId(const QString &id);
    void countAttempt(const QString &id);
    void markUsed(const QString &id);

private:
    // Held by reference: the Database must outlive the store.
    Database &_db;
};

} // namespace tazu::server
