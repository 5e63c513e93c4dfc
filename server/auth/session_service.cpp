/*
 * Opens and revokes sessions, each stored as a device row. Opening returns the plain token, which
 * can't be read back later, since the store gets only its hash.
 */
#include "auth/session_service.h"

#include "auth/secrets.h"
#include "clock.h"
#include "realtime/connection.h"
#include "realtime/hub.h"
#include "store/database.h"
#include "store/device_store.h"
#include "store/replica_store.h"
#include "store/reset_mark_store.h"

namespace tazu::server {

Session SessionService::open(qint64 userId, const SessionDeviceInfo &device) {
    Session session;
    session.token = newToken();
    session.deviceId = _devices.create(userId, device.name, device.platform, sha256(session.token.toUtf8()), nowMs());
    return session;
}

bool SessionService::revoke(qint64 deviceId) {
    Database::Transaction tx(_db);
    if (!_devices.revoke(deviceId, nowMs())) {
        return false;
    }
    _resetMarks.dropDevice(deviceId);
    _replicas.clearDevice(deviceId);
    tx.commit();
    // Closed after the commit, so a client that reconnects at once finds its token already
    // revoked.
    _hub.closeDevice(deviceId, kCloseTokenRejected);
    return true;
}

} // namespace tazu::server
