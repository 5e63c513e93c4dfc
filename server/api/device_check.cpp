/*
 * Compares the device ids a message has envelopes for with the devices registered in the chat, and
 * refuses the message on any difference. Reset marks add a second demand on the kind of envelope.
 * They are only read in require and cleared in settle, so a refused message leaves them in force.
 */
#include "api/device_check.h"

#include "api/message_input.h"
#include "auth/caller.h"
#include "protocol/api_error.h"
#include "store/device_store.h"
#include "store/reset_mark_store.h"

#include <QSet>

#include <algorithm>

namespace tazu::server {

namespace {

// A QSet has no fixed order; sorting gives equal sets the same answer.
Json sortedIds(const QSet<qint64> &ids) {
    QList<qint64> sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const qint64 id : sorted) {
        list.push_back(id);
    }
    return list;
}

} // namespace

void DeviceCheck::require(qint64 chatId, const Caller &sender, const QMap<qint64, QByteArray> &keys) {
    QSet<qint64> required;
    const auto devices = _devices.registeredInChat(chatId);
    for (const auto &ids : devices) {
        for (const qint64 id : ids) {
            required.insert(id);
        }
    }
    // An envelope addressed to the sending device itself therefore counts as extra.
    required.remove(sender.deviceId);

    QSet<qint64> extra;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (!required.contains(it.key())) {
            extra.insert(it.key());
        }
    }
    QSet<qint64> missing;
    for (const qint64 id : required) {
        if (!keys.contains(id)) {
            missing.insert(id);
        }
    }
    QSet<qint64> reset;
    for (const qint64 target : _resetMarks.targetsOf(sender.deviceId)) {
        // A mark for a device no longer in the chat is ignored here, so it cannot block sending.
        if (required.contains(target) && !MessageInput::isPreKeyEnvelope(keys.value(target))) {
            reset.insert(target);
        }
    }
    if (extra.isEmpty() && missing.isEmpty() && reset.isEmpty()) {
        return;
    }
    // If devices 2, 3 and 5 are required and the keys name 2 and 7, extra is [7] and missing is
    // [3, 5].
    throw ApiError(409, QStringLiteral("devices"), QStringLiteral("Список устройств чата изменился"),
                   Json{{"extra", sortedIds(extra)}, {"reset", sortedIds(reset)}, {"missing", sortedIds(missing)}});
}

void DeviceCheck::settle(const Caller &sender, const QMap<qint64, QByteArray> &keys) {
    for (const qint64 target : _resetMarks.targetsOf(sender.deviceId)) {
        // Targets without a pre-key envelope keep their mark, and the next message must answer it.
        if (MessageInput::isPreKeyEnvelope(keys.value(target))) {
            _resetMarks.clear(sender.deviceId, target);
        }
    }
}

} // namespace tazu::server
