#pragma once

#include "app/rtc/rtc_types.h"

#include <QCoroTask>
#include <QList>

namespace tazu {

class RtcEngine;

// What the call devices settings ask of the WebRTC engine.
class CallDeviceAccess {
public:
    virtual ~CallDeviceAccess() = default;

    // Opens the microphone (`audio`) or the camera (`video`) once and
    // releases it at once, so that the engine learns the devices' names.
    [[nodiscard]] virtual QCoro::Task<void> probe(bool audio, bool video) = 0;
    // The microphones, cameras and outputs present.
    [[nodiscard]] virtual QCoro::Task<QList<RtcDevice>> devices() = 0;
};

// Over the program's engine.
class RtcDeviceAccess final : public CallDeviceAccess {
public:
    explicit RtcDeviceAccess(RtcEngine &rtc) : _rtc(rtc) {}

    QCoro::Task<void> probe(bool audio, bool video) override;
    QCoro::Task<QList<RtcDevice>> devices() override;

private:
    RtcEngine &_rtc;
};

} // namespace tazu
