/*
 * Puts a captured screen on the call's video sender and gives the sender back to the camera when
 * sharing stops. start() uses `screenStarting` to keep out a second start, leaves capture and
 * attachment to _startSteps() and turns a failure into a notice. The session holds the stream in
 * between, so that stop() can find it.
 */
#include "app/calls/call_screen_share.h"

#include "app/calls/call_media.h"
#include "app/calls/call_recovery.h"
#include "app/calls/call_state.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_media_track.h"
#include "util/detached.h"
#include "util/error.h"

namespace tazu {

namespace {

const QString kNoScreen = QStringLiteral("Экран не показался");

} // namespace

CallScreenShare::CallScreenShare(RtcEngine &rtc, CallState &state, CallMedia &media, CallRecovery &recovery)
    : _rtc(rtc), _state(state), _media(media), _recovery(recovery) {}

QList<RtcDisplaySource> CallScreenShare::sources() const {
    try {
        return _rtc.displaySources();
    } catch (const std::exception &) {
        return {};
    }
}

QCoro::Task<void> CallScreenShare::start(std::optional<QString> sourceId) {
    const Session session = _state.session();
    if (!CallState::alive(session) || session->sharing || session->screenStarting) {
        co_return;
    }
    session->screenStarting = true;
    session->notice.reset();
    emit _state.changed();
    const CallState::Life life = _state.life();
    try {
        co_await _startSteps(session, std::move(sourceId));
    } catch (const std::exception &error) {
        if (life.expired()) {
            co_return;
        }
        // NotAllowedError means that the capture was refused, which needs no notice; other
        // failures get one.
        if (!QString::fromUtf8(error.what()).startsWith(QLatin1String("NotAllowedError"))) {
            session->notice = kNoScreen;
        }
    }
    if (life.expired()) {
        co_return;
    }
    // Reached after success and failure alike, or the flag would block the next start().
    session->screenStarting = false;
    emit _state.changed();
}

QCoro::Task<void> CallScreenShare::_startSteps(Session session, std::optional<QString> sourceId) {
    const CallState::Life life = _state.life();
    RtcCaptureRequest request;
    request.display = RtcDisplayRequest{.sourceId = std::move(sourceId), .frameRate = 15};
    const std::shared_ptr<RtcMediaStream> stream = co_await _rtc.capture(std::move(request));
    const std::shared_ptr<RtcMediaTrack> track = CallMedia::videoOf(*stream);
    // The call may end during the capture. The stream is not in the session yet, so stop() would
    // not find it and it has to be stopped here.
    if (!track || life.expired() || !CallState::alive(session)) {
        CallMedia::stopStream(stream);
        if (!track) {
            throw StateError(QStringLiteral("экран не отдал картинку"));
        }
        co_return;
    }
    session->screenStream = stream;
    session->sharing = true;
    // Before the senders are ready the stream only waits in the session. Later an existing sender
    // just changes its track, and only a call without one needs a new sender and a renegotiation.
    if (session->sendersReady) {
        if (session->videoSender) {
            CallMedia::sendTrack(session->videoSender, track);
        } else {
            _recovery.addVideoSender(session, track);
        }
    }
    _media.tuneVideo(session, true);
    _media.sendMedia(session);
}

void CallScreenShare::stop() {
    const Session session = _state.session();
    if (!session || !session->sharing) {
        return;
    }
    session->sharing = false;
    const std::shared_ptr<RtcMediaStream> screen = std::exchange(session->screenStream, nullptr);
    if (session->sendersReady) {
        CallMedia::sendTrack(session->videoSender, session->camTrack);
    }
    _media.tuneVideo(session, false);
    _media.sendMedia(session);
    emit _state.changed();
    // Stopped last, once a ready sender is back on the camera track, so it is not left with a
    // stopped one.
    CallMedia::stopStream(screen);
}

} // namespace tazu
