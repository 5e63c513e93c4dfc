#pragma once

#include <QList>
#include <QString>

namespace tazu::server {

class Database;

// A copy of a media file a device says it holds.
struct ReplicaCopy {
    QString mediaId;
    QString hash; // lower-case hex SHA-256 of the stored bytes
    qint64 size = 0;
};

struct ReplicaSource {
    qint64 deviceId = 0;
    qint64 userId = 0;
};

// The media copies each device announced: where a file may still be had
// after the server dropped its own.
class ReplicaStore final {
public:
    explicit ReplicaStore(Database &db) : _db(db) {}

    void clearDevice(qint64 deviceId);
    // Adds or refreshes one copy of the device.
    void put(qint64 deviceId, const ReplicaCopy &copy, qint64 now);
    void dropMedia(const QString &mediaId);
    // Live devices holding a matching copy, latest announcement first.
    [[nodiscard]] QList<ReplicaSource> sources(const ReplicaCopy &copy);
    [[nodiscard]] bool holds(qint64 deviceId, const ReplicaCopy &copy);
    [[nodiscard]] bool anyHolds(const ReplicaCopy &copy);
    // Live devices of the chat's current members holding a matching copy.
    [[nodiscard]] int holdersInChat(qint64 chatId, const ReplicaCopy &copy);

private:
    Database &_db;
};

} // namespace tazu::server
