#pragma once

#include "app/rtc/call_device_access.h"
#include "util/completer.h"

namespace tazu::test {

// The engine's side given by the test: a fixed list, or no answer at all
// until the test ends.
class GivenDevices final : public CallDeviceAccess {
public:
    explicit GivenDevices(QList<RtcDevice> devices, bool hang = false) : _devices(std::move(devices)), _hang(hang) {}
    ~GivenDevices() override { _release.complete(); }

    QCoro::Task<void> probe(bool audio, bool video) override {
        probes.append({audio, video});
        if (_hang) {
            const Completer<void> release = _release;
            co_await release;
        }
    }
    QCoro::Task<QList<RtcDevice>> devices() override {
        const QList<RtcDevice> devices = _devices;
        if (_hang) {
            const Completer<void> release = _release;
            co_await release;
        }
        co_return devices;
    }

    QList<std::pair<bool, bool>> probes;

private:
    QList<RtcDevice> _devices;
    bool _hang;
    Completer<void> _release;
};

} // namespace tazu::test
