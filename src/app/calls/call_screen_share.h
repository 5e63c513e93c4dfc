#pragma once

#include "app/rtc/rtc_types.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tazu {

class CallMedia;
class CallRecovery;
class CallState;
class RtcEngine;
struct CallSession;

// Shares a screen or a window in the camera's place, and brings the camera back.
class CallScreenShare final {
public:
    using Session = std::shared_ptr<CallSession>;

    CallScreenShare(RtcEngine &rtc, CallState &state, CallMedia &media, CallRecovery &recovery);

    // Screens and windows with thumbnails; empty on any failure.
    [[nodiscard]] QList<RtcDisplaySource> sources() const;
    // A failure shows as the session's notice.
    QCoro::Task<void> start(std::optional<QString> sourceId);
    void stop();

private:
    QCoro::Task<void> _startSteps(Session session, std::optional<QString> sourceId);

    RtcEngine &_rtc;
    CallState &_state;
    CallMedia &_media;
    CallRecovery &_recovery;
};

} // namespace tazu
