#pragma once

#include "protocol/j.h"

#include <QHash>
#include <QtGlobal>

#include <optional>

namespace tazu::server {

// Values the test control surface may shift while the server runs; all
// neutral by default.
struct TestHooks {
    // Added to `hello.now` only, so that a client believes its clock is off.
    qint64 helloNowOffsetMs = 0;
    // Answered by GET /api/calls/turn as `iceServers`, unchecked, so that a
    // malformed relay list can be served.
    std::optional<Json> iceServers;
    // Answered by GET /api/users/<id>/avatars as `items` for that user,
    // unchecked, so that malformed or foreign entries can be served.
    QHash<qint64, Json> avatarItems;
};

} // namespace tazu::server
