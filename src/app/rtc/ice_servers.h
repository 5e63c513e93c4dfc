#pragma once

#include "protocol/j.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tazu {

class Api;

// The relay list in the form webrtcbin takes. The TURN URIs hold
// credentials: they are never printed nor put in an error.
struct IceConfig {
    QString stunServer;       // "stun://host:port", or empty
    QStringList turnServers;  // "turn(s)://user:credential@host:port[?transport=…]"
};

// GET /api/calls/turn: the list under `iceServers` as received. Any failure,
// and no server (`api` null), prints "TURN: " and the error and gives an empty list.
QCoro::Task<Json> fetchIceServers(Api *api);

// Usable entries of a relay list of any shape; the rest is skipped.
[[nodiscard]] IceConfig iceConfigOf(const Json &iceServers);

} // namespace tazu
