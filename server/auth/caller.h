#pragma once

#include <QtGlobal>

namespace tazu::server {

// Who made a request or owns a socket: the session token's user and device.
struct Caller {
    qint64 userId = 0;
    qint64 deviceId = 0;
};

} // namespace tazu::server
