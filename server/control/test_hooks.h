#pragma once

#include "protocol/j.h"

#include <QHash>
#include <QList>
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
    // Clean-up jobs take no step while set, so that a test can watch one that
    // is surely still running.
    bool clearJobsHeld = false;
    // Answered by GET /api/users/<id>/avatars as `items` for that user,
    // unchecked, so that malformed or foreign entries can be served.
    QHash<qint64, Json> avatarItems;

    // A device a hostile server slips into a chat: listed by
    // GET /api/chats/<chatId>/devices under `userId` (a member or not), its
    // `bundle` served unchecked by GET /api/users/<userId>/bundles, and an
    // envelope a message carries for it counted and set aside, never refused.
    struct Ghost {
        qint64 chatId = 0;
        qint64 userId = 0;
        qint64 deviceId = 0;
        Json bundle;
    };
    QList<Ghost> ghosts;
    // Device id -> envelopes set aside for that ghost.
    QHash<qint64, int> ghostEnvelopes;
};

} // namespace tazu::server
