#pragma once

#include "protocol/j.h"

#include <QByteArray>
#include <QList>
#include <QMap>

namespace tazu::server {

struct TestHooks;

// How the endpoints play a hostile server's planted devices (TestHooks::ghosts).
namespace ghostDevices {

// Adds the chat's ghosts to a device map {"<userId>": [ids]}.
void list(const TestHooks &hooks, qint64 chatId, Json &devices);
// The planted bundles of the user's ghosts among the asked device ids.
[[nodiscard]] QList<Json> bundles(const TestHooks &hooks, qint64 userId, const QList<qint64> &asked);
// Takes the envelopes for the chat's ghosts out of `keys` and counts them.
void takeEnvelopes(TestHooks &hooks, qint64 chatId, QMap<qint64, QByteArray> &keys);

} // namespace ghostDevices

} // namespace tazu::server
