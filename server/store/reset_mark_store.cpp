/*
 * Keeps the pairs of sending and target device that need a new session: mark adds one, targetsOf
 * lists those open for a sender, and clear removes a single pair.
 */
#include "store/reset_mark_store.h"

#include "store/database.h"

namespace tazu::server {

void ResetMarkStore::mark(qint64 sender, qint64 target, qint64 now) {
    // Direction matters, so (5, 9) and (9, 5) are separate marks. A repeat that collides with a
    // stored mark is dropped and the first time stays.
    _db.run(QStringLiteral("INSERT OR IGNORE INTO reset_marks (sender_device, target_device, at) VALUES (?, ?, ?)"),
            {sender, target, now});
}

QSet<qint64> ResetMarkStore::targetsOf(qint64 sender) {
    auto q = _db.run(QStringLiteral("SELECT target_device FROM reset_marks WHERE sender_device = ?"), {sender});
    QSet<qint64> targets;
    while (q.next()) {
        targets.insert(q.value(0).toLongLong());
    }
    return targets;
}

void ResetMarkStore::clear(qint64 sender, qint64 target) {
    _db.run(QStringLiteral("DELETE FROM reset_marks WHERE sender_device = ? AND target_device = ?"), {sender, target});
}

void ResetMarkStore::dropDevice(qint64 deviceId) {
    // The device may stand on either side of a pair, so both columns are checked.
    _db.run(QStringLiteral("DELETE FROM reset_marks WHERE sender_device = ? OR target_device = ?"),
            {deviceId, deviceId});
}

} // namespace tazu::server
