#pragma once

#include "auth/device_info.h"

#include <QString>

namespace tazu::server {

class Database;
class DeviceStore;
class Hub;
class ReplicaStore;
class ResetMarkStore;

struct Session {
    QString token;
    qint64 deviceId = 0;
};

// Opens and ends sessions. A session is a device: every sign-in makes a new
// device with its own token.
class SessionService final {
public:
    SessionService(Database &db, DeviceStore &devices, ResetMarkStore &resetMarks, ReplicaStore &replicas, Hub &hub)
        : _db(db), _devices(devices), _resetMarks(resetMarks), _replicas(replicas), _hub(hub) {}

    [[nodiscard]] Session open(qint64 userId, const SessionDeviceInfo &device);
    // The token stops working, the device leaves every device list with its
    // pre-keys, gap reports and announced copies, and its sockets close with
    // 4003. False when it was not live.
    bool revoke(qint64 deviceId);

private:
    Database &_db;
    DeviceStore &_devices;
    ResetMarkStore &_resetMarks;
    ReplicaStore &_replicas;
    Hub &_hub;
};

} // namespace tazu::server
