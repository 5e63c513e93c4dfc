/*
 * Plays the devices planted in the shared hooks: lists them, serves their bundles, and removes and
 * counts envelopes meant for them.
 */
#include "control/ghost_devices.h"

#include "control/test_hooks.h"

namespace tazu::server::ghostDevices {

void list(const TestHooks &hooks, qint64 chatId, Json &devices) {
    for (const TestHooks::Ghost &ghost : hooks.ghosts) {
        if (ghost.chatId == chatId) {
            Json &ids = devices[QString::number(ghost.userId).toStdString()];
            // A user not yet in the map starts as null and gets an array; one with real devices
            // keeps them.
            if (!ids.is_array()) {
                ids = Json::array();
            }
            ids.push_back(ghost.deviceId);
        }
    }
}

QList<Json> bundles(const TestHooks &hooks, qint64 userId, const QList<qint64> &asked) {
    QList<Json> planted;
    for (const TestHooks::Ghost &ghost : hooks.ghosts) {
        if (ghost.userId == userId && asked.contains(ghost.deviceId)) {
            planted.append(ghost.bundle);
        }
    }
    return planted;
}

void takeEnvelopes(TestHooks &hooks, qint64 chatId, QMap<qint64, QByteArray> &keys) {
    for (const TestHooks::Ghost &ghost : hooks.ghosts) {
        // A ghost planted twice counts once, since the second removal finds nothing.
        if (ghost.chatId == chatId && keys.remove(ghost.deviceId) > 0) {
            ++hooks.ghostEnvelopes[ghost.deviceId];
        }
    }
}

} // namespace tazu::server::ghostDevices
