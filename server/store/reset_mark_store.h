#pragma once

#include <QSet>

namespace tazu::server {

class Database;

// Gap reports: device `target` found no session for a message of device
// `sender`, so `sender` must open a new one (a pre-key envelope) before its
// next message to `target` is taken.
class ResetMarkStore final {
public:
    explicit ResetMarkStore(Database &db) : _db(db) {}

    void mark(qint64 sender, qint64 target, qint64 now);
    [[nodiscard]] QSet<qint64> targetsOf(qint64 sender);
    void clear(qint64 sender, qint64 target);
    // A retired device neither sends nor receives any more.
    void dropDevice(qint64 deviceId);

private:
    Database &_db;
};

} // namespace tazu::server
