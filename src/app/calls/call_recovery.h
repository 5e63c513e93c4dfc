#pragma once

#include "app/calls/call_session.h"
#include "app/calls/call_timings.h"
#include "app/calls/timer_slot.h"
#include "app/rtc/rtc_types.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace tazu {

class CallMedia;
class CallSender;
class CallState;

// Keeps a call's media connection: watches its state, restarts it when it
// drops, ends a call that does not come back, and renegotiates when this
// side's tracks change or the peer offers anew.
class CallRecovery final : public QObject {
    Q_OBJECT

public:
    using Session = std::shared_ptr<CallSession>;

    CallRecovery(CallState &state, CallMedia &media, CallSender &sender, CallTimings timings);

    void onConnection(const Session &session, RtcConnectionState state);
    // Restarts the connection after `ms` unless it connects first.
    void watch(const Session &session, int ms);
    // Cancels the restart and the drop limit.
    void stop();
    // Restarts the connection once more, up to the call's limit; the caller only.
    QCoro::Task<void> recover(Session session);
    QCoro::Task<void> renegotiate(Session session, bool restart = false);
    QCoro::Task<void> onReoffer(Session session, CallSignal signal);
    QCoro::Task<void> onReanswer(Session session, CallSignal signal);
    // Sends `track` on a new video sender, renegotiated.
    void addVideoSender(const Session &session, const std::shared_ptr<RtcMediaTrack> &track);

signals:
    void connected(const std::shared_ptr<tazu::CallSession> &session);
    // The connection did not come back within the drop limit.
    void dropped(const std::shared_ptr<tazu::CallSession> &session, const QString &text, const QString &result);

private:
    CallState &_state;
    CallMedia &_media;
    CallSender &_sender;
    CallTimings _timings;
    TimerSlot _lostTimer;
    TimerSlot _recoveryTimer;
};

} // namespace tazu
