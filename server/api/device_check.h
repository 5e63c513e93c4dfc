#pragma once

#include <QByteArray>
#include <QMap>

namespace tazu::server {

class DeviceStore;
class ResetMarkStore;
struct Caller;

// The envelopes of a message must name exactly the chat's device set: the
// registered, live devices of every current member but the sending one (the
// set the chat's device list hands out). A device that reported a gap must
// get a pre-key envelope.
class DeviceCheck final {
public:
    DeviceCheck(DeviceStore &devices, ResetMarkStore &resetMarks) : _devices(devices), _resetMarks(resetMarks) {}

    // 409 "devices" with {extra, reset, missing} when the keys do not fit;
    // nothing is stored then.
    void require(qint64 chatId, const Caller &sender, const QMap<qint64, QByteArray> &keys);
    // After a stored version: the gap reports it answered are settled.
    void settle(const Caller &sender, const QMap<qint64, QByteArray> &keys);

private:
    DeviceStore &_devices;
    ResetMarkStore &_resetMarks;
};

} // namespace tazu::server
