#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

// The server's own record: its secret (made at the first start) and who
// owns the server.
class ServerMeta final {
public:
    // `ownerName` is the --owner account; without it the first registered
    // account owns the server.
    ServerMeta(Database &db, std::optional<QString> ownerName);

    [[nodiscard]] const QByteArray &secret() const { return _secret; }
    [[nodiscard]] std::optional<qint64> ownerUserId();
    // A newly registered account becomes the owner when nobody is one yet.
    void noteRegistered(qint64 userId);
    // Makes this account the owner, over --owner as well.
    void setOwner(qint64 userId);

private:
    Database &_db;
    QByteArray _secret;
    std::optional<QString> _ownerName;
};

} // namespace tazu::server
