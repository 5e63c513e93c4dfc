/*
 * Opens, switches and mutes a call's microphone and camera, and turns capture errors into texts on
 * the session. An opening runs from the audio check through the choice of devices and the capture
 * to adoption, which puts the tracks into the session, the local stream and the senders. The steps
 * are coroutines sharing one session, whose micBusy and camBusy flags keep two openings of a
 * device from overlapping. Any await may outlast the call or its state, so a life token taken
 * beforehand is tested before members are used again, and a stream that comes too late is stopped.
 */
#include "app/calls/call_devices.h"

#include "app/calls/call_client.h"
#include "app/calls/call_media.h"
#include "app/calls/call_recovery.h"
#include "app/calls/call_state.h"
#include "app/prefs.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_media_track.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/with_timeout.h"

#include <QTimer>

#include <algorithm>
#include <initializer_list>

namespace tazu {

namespace {

const QString kMicMissing = QStringLiteral("Выбранный микрофон не подключён — взят обычный");
// Also a marker: _enableCamera compares the session's notice with this text to learn that the
// stored camera was missing.
const QString kCamMissing = QStringLiteral("Выбранная камера не подключена — взята обычная");
const QString kNoCamera = QStringLiteral("Камера не найдена");
// Appended to camera notices while a call is starting. _enableCamera and _switchCamera cut it off
// again by searching for this same text, so it must be one constant.
const QString kWithoutVideo = QStringLiteral(" — звонок без видео");
const QString kListFailed = QStringLiteral("Не удалось получить список устройств");
// Read by the notice as a camera not found.
const QString kCamGone = QStringLiteral("NotFoundError: the chosen camera is not connected");

// Gives a void task a result, so that firstOfWithTimeout has a value to hand back when the task
// ends in time.
QCoro::Task<bool> finished(QCoro::Task<void> opening) {
    co_await std::move(opening);
    co_return true;
}

// The parts must be lower-case, since they are searched for in text that was lowered already.
bool hasAny(const QString &lowered, std::initializer_list<const char *> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char *part) { return lowered.contains(QLatin1String(part)); });
}

bool timedOut(const QString &error) {
    return error.toLower().contains(QLatin1String("timeout"));
}

// The id a track of the call stands for: the one asked for, or none (the
// system's) when the capture fell back to another device.
std::optional<QString> openedId(const RtcMediaTrack &track, const std::optional<QString> &asked) {
    // An engine that reports no device id cannot contradict the request, so the asked id stands.
    // Asked for "A" with a track on "A" or on an unnamed device gives "A"; a track on "B" gives
    // none.
    if (!asked || track.deviceId().isEmpty() || track.deviceId() == *asked) {
        return asked;
    }
    return std::nullopt;
}

std::shared_ptr<RtcMediaTrack> firstOf(const RtcMediaStream &stream, RtcMediaKind kind) {
    for (const auto &track : stream.tracks()) {
        if (track->kind() == kind) {
            return track;
        }
    }
    return nullptr;
}

void swapLocal(CallSession &session, const std::shared_ptr<RtcMediaTrack> &previous,
               const std::shared_ptr<RtcMediaTrack> &track) {
    // Without a local stream there is nothing to swap; the track is still held by the session's
    // own field.
    if (!session.localStream) {
        return;
    }
    // Removing the old track first keeps a replaced microphone or camera from staying in the
    // stream beside the new one.
    if (previous) {
        session.localStream->remove(previous);
    }
    session.localStream->add(track);
}

} // namespace

CallDevices::CallDevices(CallClient &client, RtcEngine &rtc, CallState &state, CallMedia &media,
                         CallRecovery &recovery, CallTimings timings)
    : _client(client), _rtc(rtc), _state(state), _media(media), _recovery(recovery), _timings(timings) {}

// --- The audio check ---

QCoro::Task<void> CallDevices::runCheck(Session session, Completer<AudioCheck> done) {
    // Either outcome goes into the completer, so whoever waits on it gets the check's error too
    // and nothing is thrown from here.
    try {
        done.complete(co_await checkAudio(std::move(session)));
    } catch (...) {
        done.fail(std::current_exception());
    }
}

QCoro::Task<AudioCheck> CallDevices::checkAudio(Session session, std::optional<QString> mic) {
    const CallState::Life life = _state.life();
    // The timer's handler holds the session weakly, so a pending hint does not prolong the
    // session's life, and a call that ended meanwhile gets no hint.
    const std::weak_ptr<CallSession> weak = session;
    QTimer slow;
    slow.setSingleShot(true);
    connect(&slow, &QTimer::timeout, this, [this, weak] {
        const Session checking = weak.lock();
        if (CallState::alive(checking)) {
            checking->slowAudioCheck = true;
            emit _state.changed();
        }
    });
    slow.start(_timings.slowHintMs);
    // Without an explicit microphone the stored one is checked; when none is stored either, the
    // check gets no id.
    std::optional<QString> device = mic ? mic : _client.prefs().callMicId();
    std::optional<AudioCheck> check;
    // The error is kept and thrown again further down, so that the timer is stopped and the slow
    // hint taken back on both outcomes.
    std::exception_ptr failure;
    try {
        check = co_await AudioGuard::check(std::move(device));
    } catch (...) {
        failure = std::current_exception();
    }
    slow.stop();
    // With the life expired, _state must not be touched, so the signal is left out; the result or
    // the error still goes to the caller.
    if (!life.expired() && session->slowAudioCheck) {
        session->slowAudioCheck = false;
        emit _state.changed();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *check;
}

// --- Opening devices for a new call ---

QCoro::Task<void> CallDevices::open(Session session, AudioCheck check, bool cameraWanted, int waitMs) {
    // Opening goes on in the background past the wait; its tracks join later.
    (void)co_await firstOfWithTimeout(finished(_startDevices(std::move(session), std::move(check), cameraWanted)),
                                      std::chrono::milliseconds(waitMs));
}

QCoro::Task<void> CallDevices::_startDevices(Session session, AudioCheck check, bool cameraWanted) {
    const CallState::Life life = _state.life();
    _media.useRenderers();
    const bool micUsable = check.micOk();
    // A failed check only rules out the microphone: its text goes to the session, and a wanted
    // camera is still opened.
    if (!micUsable) {
        session->micProblem = check.micText();
    }
    if (micUsable || cameraWanted) {
        const std::weak_ptr<CallSession> weak = session;
        QTimer slow;
        slow.setSingleShot(true);
        connect(&slow, &QTimer::timeout, this, [this, weak] {
            if (const Session opening = weak.lock(); CallState::alive(opening)) {
                opening->slowDevices = true;
                emit _state.changed();
            }
        });
        // Whatever fails in here, be it the permission query, the choice or the capture, ends the
        // opening but not the call: the code after the block still clears the busy flags.
        try {
            const std::optional<QString> permission = co_await mediaPermission();
            if (life.expired()) {
                co_return;
            }
            // An unknown permission (none) also differs from "granted", so it counts as one that
            // is still needed.
            session->needsPermission = permission != QStringLiteral("granted");
            session->micBusy = micUsable;
            session->camBusy = cameraWanted;
            emit _state.changed();
            // Started only now, so the time spent on the permission query does not count towards
            // the slow hint. On an early return the timer is destroyed with this frame and cannot
            // fire.
            slow.start(_timings.slowHintMs);
            const ChosenDevices chosen = co_await _chosenDevices(session, micUsable, cameraWanted, check);
            if (life.expired()) {
                co_return;
            }
            co_await _acquire(session, cameraWanted, chosen.camId, micUsable, chosen.micId);
            if (life.expired()) {
                co_return;
            }
        } catch (const std::exception &) {
            // The call goes on with what opened.
            if (life.expired()) {
                co_return;
            }
        }
        // The timer stops before the flag is cleared; otherwise a late tick could raise the hint
        // again after the opening is over.
        slow.stop();
        session->slowDevices = false;
        // Counting runs detached, because the opening need not wait for a device listing that only
        // serves the camera count.
        if (session->camTrack && CallState::alive(session)) {
            startDetached(_countCameras(session), QStringLiteral("камеры"));
        }
    }
    // Reached also when no device was wanted or the opening failed, so the flags never stay set
    // while the life lasts.
    session->micBusy = false;
    session->camBusy = false;
    if (CallState::alive(session)) {
        _media.sendMedia(session);
        emit _state.changed();
    }
}

QCoro::Task<CallDevices::ChosenDevices> CallDevices::_chosenDevices(Session session, bool audio, bool video,
                                                                    std::optional<AudioCheck> check) {
    // Settles which ids to ask the engine for. The microphone found by the audio check wins over
    // the stored one, and a stored device missing from the engine's list is dropped, with a
    // notice. With "A" stored and "B" found by the check, the result is "B" and the notice says
    // the chosen microphone is not connected.
    const Prefs &prefs = _client.prefs();
    const std::optional<QString> wantedMic = audio ? prefs.callMicId() : std::nullopt;
    const std::optional<QString> wantedCam = video ? prefs.callCamId() : std::nullopt;
    const std::optional<QString> checkedMic = audio && check ? check->micId : std::nullopt;
    if (checkedMic && wantedMic && *checkedMic != *wantedMic) {
        session->notice = kMicMissing;
    }
    // The device list can be slow, so it is fetched only if a stored id needs looking up: any
    // stored camera, or a stored microphone for which the check named no device.
    if (!wantedCam && (checkedMic || !wantedMic)) {
        co_return ChosenDevices{std::nullopt, checkedMic};
    }
    QList<RtcDevice> devices;
    try {
        devices = co_await _listDevices(_timings.deviceListMs);
    } catch (const std::exception &) {
        // Without a list nothing can be ruled out, so the stored ids are tried as they are;
        // _getMedia falls back to the system's devices if they fail.
        co_return ChosenDevices{wantedCam, checkedMic ? checkedMic : wantedMic};
    }
    // Ids hidden from this program cannot be told apart: taken as they are.
    const bool hidden =
        std::all_of(devices.begin(), devices.end(), [](const RtcDevice &d) { return d.deviceId.isEmpty(); });
    // An empty list counts as hidden as well, since all_of holds for no elements; then every id
    // passes as present. The id must be set, which both callers test first.
    const auto present = [&](const std::optional<QString> &id, QLatin1String kind) {
        return hidden || std::any_of(devices.begin(), devices.end(),
                                     [&](const RtcDevice &d) { return d.kind == kind && d.deviceId == *id; });
    };
    std::optional<QString> mic = wantedMic;
    if (mic && !present(mic, QLatin1String("audioinput"))) {
        mic.reset();
        session->notice = kMicMissing;
    }
    std::optional<QString> cam = wantedCam;
    if (cam && !present(cam, QLatin1String("videoinput"))) {
        cam.reset();
        // The notice is a single field: when both devices are missing, the camera's text replaces
        // the microphone's.
        session->notice = kCamMissing;
    }
    co_return ChosenDevices{cam, checkedMic ? checkedMic : mic};
}

QCoro::Task<void> CallDevices::_acquire(Session session, bool video, std::optional<QString> camId, bool audio,
                                        std::optional<QString> micId) {
    // Tries both devices in one capture first and each alone only if that throws, so that a broken
    // camera does not cost the call its microphone, nor the other way round.
    const CallState::Life life = _state.life();
    if (audio && video) {
        std::shared_ptr<RtcMediaStream> both;
        try {
            both = co_await _getMedia(true, true, micId, camId);
        } catch (const std::exception &) {
            // Each alone below.
        }
        if (life.expired()) {
            CallMedia::stopStream(both);
            co_return;
        }
        // A stream that came settles the matter even if it lacks video: there is no second try for
        // the camera, only the notice. When _adopt returns false the call has ended and no notice
        // is set.
        if (both) {
            if (_adopt(session, both, micId, camId) && !CallMedia::videoOf(*both)) {
                session->notice = kNoCamera + kWithoutVideo;
            }
            co_return;
        }
    }
    if (audio && CallState::alive(session)) {
        try {
            const std::shared_ptr<RtcMediaStream> stream = co_await _getMedia(true, false, micId, std::nullopt);
            if (life.expired()) {
                CallMedia::stopStream(stream);
                co_return;
            }
            // The call ended while the microphone opened, so the camera is not opened either.
            if (!_adopt(session, stream, micId, std::nullopt)) {
                co_return;
            }
        } catch (const std::exception &) {
            if (life.expired()) {
                co_return;
            }
            session->micProblem = _micText(errorMessage(std::current_exception()));
        }
    }
    if (video && CallState::alive(session)) {
        try {
            const std::shared_ptr<RtcMediaStream> stream = co_await _getMedia(false, true, std::nullopt, camId);
            if (life.expired()) {
                CallMedia::stopStream(stream);
                co_return;
            }
            if (_adopt(session, stream, std::nullopt, camId) && !CallMedia::videoOf(*stream)) {
                session->notice = kNoCamera + kWithoutVideo;
            }
        } catch (const std::exception &) {
            session->notice = _cameraNotice(errorMessage(std::current_exception()));
        }
    }
}

// --- Capture ---

QCoro::Task<std::shared_ptr<RtcMediaStream>> CallDevices::_getMedia(bool audio, bool video, std::optional<QString> mic,
                                                                    std::optional<QString> cam) {
    RtcCaptureRequest request = _request(audio, video, mic, cam);
    // Taken before the first await, so that the retry below reaches the engine without reading a
    // member of this object, which may be gone by then.
    RtcEngine &rtc = _rtc;
    // A coroutine may not await inside a catch handler, so the error is carried out of it and the
    // second capture is made below.
    std::exception_ptr failure;
    try {
        co_return co_await rtc.capture(request);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    const QString text = errorMessage(failure);
    // A retry helps only when a chosen device may be at fault. Without a chosen id the request
    // would be the same, a time-out would make the user wait a second full limit, and a refusal of
    // access would not change with the device.
    if ((!mic && !cam) || timedOut(text) || _denied(text)) {
        std::rethrow_exception(failure);
    }
    // A chosen device that failed: once more with the system's.
    if (request.audio) {
        request.audio->deviceId.reset();
    }
    if (request.video) {
        request.video->deviceId.reset();
    }
    co_return co_await rtc.capture(request);
}

RtcCaptureRequest CallDevices::_request(bool audio, bool video, std::optional<QString> mic,
                                        std::optional<QString> cam) const {
    // A part left out of the request is not captured at all, while a part present without an id
    // stands for the system's device.
    RtcCaptureRequest request;
    if (audio) {
        RtcAudioRequest voice;
        voice.deviceId = std::move(mic);
        request.audio = voice;
    }
    if (video) {
        request.video = RtcVideoRequest{std::move(cam)};
    }
    // A stream that comes past the limit is stopped by the engine itself.
    request.limitMs = _timings.captureMs;
    return request;
}

bool CallDevices::_denied(const QString &error) {
    return hasAny(error.toLower(), {"notallowed", "permission", "denied"});
}

// The first match wins, with access tested before the rest: "NotAllowedError: Permission denied"
// gives the text about access. A text that matches no group gets the general one at the end.
QString CallDevices::_micText(const QString &error) {
    const QString lowered = error.toLower();
    if (_denied(error)) {
        return QStringLiteral("Нет доступа к микрофону");
    }
    if (hasAny(lowered, {"notfound", "not found", "no device"})) {
        return QStringLiteral("Микрофон не найден");
    }
    if (hasAny(lowered, {"notreadable", "could not start"})) {
        return QStringLiteral("Микрофон занят другой программой");
    }
    if (timedOut(error)) {
        return QStringLiteral("Микрофон не ответил за минуту");
    }
    return QStringLiteral("Микрофон не включился");
}

QString CallDevices::_cameraNotice(const QString &error) {
    // Each answer ends in kWithoutVideo, which suits a call that is starting. Callers with a call
    // already running remove it: "Камера не найдена — звонок без видео" becomes "Камера не
    // найдена".
    if (_denied(error)) {
        return QStringLiteral("Нет доступа к камере") + kWithoutVideo;
    }
    if (hasAny(error.toLower(), {"notfound", "not found"})) {
        return kNoCamera + kWithoutVideo;
    }
    return QStringLiteral("Камера занята другой программой") + kWithoutVideo;
}

// --- Taking tracks into the call ---

bool CallDevices::_adopt(const Session &session, const std::shared_ptr<RtcMediaStream> &stream,
                         const std::optional<QString> &micId, const std::optional<QString> &camId, bool camOn) {
    // The stream is owned by whoever adopts it, so if the call has ended it must be stopped here,
    // or the devices would stay on. True means only that the call took the stream, not that it had
    // every track asked for; callers look for the video themselves.
    if (!CallState::alive(session)) {
        CallMedia::stopStream(stream);
        return false;
    }
    session->openedStreams.append(stream);
    if (const auto mic = firstOf(*stream, RtcMediaKind::audio)) {
        _setMic(session, mic, openedId(*mic, micId));
    }
    if (const auto cam = firstOf(*stream, RtcMediaKind::video)) {
        _setCam(session, cam, openedId(*cam, camId), camOn);
    }
    return true;
}

void CallDevices::_setMic(const Session &session, const std::shared_ptr<RtcMediaTrack> &track,
                          std::optional<QString> id) {
    // The old track is taken out now but stopped only after the stream and the sender have the new
    // one, so the call is not left sending a stopped track.
    const std::shared_ptr<RtcMediaTrack> previous = std::exchange(session->micTrack, track);
    session->micId = std::move(id);
    session->micProblem.reset();
    // A muted call stays muted.
    track->setEnabled(session->micOn);
    swapLocal(*session, previous, track);
    // Before the senders are ready the track merely waits in the session.
    if (session->sendersReady) {
        CallMedia::sendTrack(session->audioSender, track);
    }
    // A track that replaces itself must not be stopped, as it is the one now in use.
    if (previous && previous != track) {
        previous->stop();
    }
    _media.sendMedia(session);
    emit _state.changed();
}

void CallDevices::_setCam(const Session &session, const std::shared_ptr<RtcMediaTrack> &track,
                          std::optional<QString> id, bool on) {
    const std::shared_ptr<RtcMediaTrack> previous = std::exchange(session->camTrack, track);
    session->camId = std::move(id);
    // A camera picked while the video was off is settled by this opening; left in place, it would
    // make toggleCam switch once more.
    session->camChoice.reset();
    session->camOn = on;
    track->setEnabled(on);
    swapLocal(*session, previous, track);
    // The local view is shown again because the stream's video track has just changed.
    if (session->localStream) {
        _media.showLocal(*session);
    }
    // A shared screen keeps the sender; the camera goes back on when it stops.
    if (session->sendersReady && !session->sharing) {
        // A call that began without video may have no video sender yet. Then _recovery adds one
        // for this track instead of swapping the track of an existing sender.
        if (session->videoSender) {
            CallMedia::sendTrack(session->videoSender, track);
        } else {
            _recovery.addVideoSender(session, track);
        }
        _media.tuneVideo(session, false);
    }
    if (previous && previous != track) {
        previous->stop();
    }
    _media.sendMedia(session);
    emit _state.changed();
}

// --- The microphone ---

QCoro::Task<void> CallDevices::toggleMic() {
    const Session session = _state.session();
    // A call still ringing here has no devices to control, so the button does nothing.
    if (!CallState::alive(session) || session->phase == CallPhase::incoming) {
        co_return;
    }
    // Without a track there is nothing to mute, so the button serves to try the microphone again.
    if (!session->micTrack) {
        co_await _retryMic(session);
        co_return;
    }
    session->micOn = !session->micOn;
    session->micTrack->setEnabled(session->micOn);
    _media.sendMedia(session);
    emit _state.changed();
}

QCoro::Task<void> CallDevices::_retryMic(Session session) {
    // A second press during an opening is dropped; it would capture the device twice.
    if (session->micBusy) {
        co_return;
    }
    const CallState::Life life = _state.life();
    session->micBusy = true;
    emit _state.changed();
    try {
        const AudioCheck check = co_await checkAudio(session);
        if (life.expired()) {
            co_return;
        }
        if (!check.micOk()) {
            session->micProblem = check.micText();
        } else if (CallState::alive(session)) {
            const ChosenDevices chosen = co_await _chosenDevices(session, true, false, check);
            if (life.expired()) {
                co_return;
            }
            const std::shared_ptr<RtcMediaStream> stream = co_await _getMedia(true, false, chosen.micId, std::nullopt);
            if (life.expired()) {
                CallMedia::stopStream(stream);
                co_return;
            }
            // Set before the adoption, since _setMic enables the new track according to micOn. A
            // user who asked for the microphone again expects to be heard, even if the call was
            // muted before.
            session->micOn = true;
            _adopt(session, stream, chosen.micId, std::nullopt);
        }
    } catch (const std::exception &) {
        if (life.expired()) {
            co_return;
        }
        session->micProblem = _micText(errorMessage(std::current_exception()));
    }
    session->micBusy = false;
    _media.sendMedia(session);
    emit _state.changed();
}

QCoro::Task<void> CallDevices::selectMic(std::optional<QString> id) {
    // Stored first, even with no call to apply it to. _switchMic relies on this order: without a
    // track it drops the id and lets _retryMic read the choice from the preferences.
    _client.prefs().setCallMicId(id);
    const Session session = _state.session();
    if (!CallState::alive(session) || session->phase == CallPhase::incoming) {
        co_return;
    }
    co_await _switchMic(session, std::move(id));
}

QCoro::Task<void> CallDevices::_switchMic(Session session, std::optional<QString> id) {
    if (!session->micTrack) {
        co_await _retryMic(session);
        co_return;
    }
    if (session->micBusy) {
        co_return;
    }
    const CallState::Life life = _state.life();
    // Switching the input keeps the same track object, so the local stream and the sender need no
    // change, unlike with a camera, where a new track is adopted.
    const std::shared_ptr<RtcMediaTrack> track = session->micTrack;
    session->micBusy = true;
    emit _state.changed();
    try {
        const AudioCheck check = co_await checkAudio(session, id);
        if (life.expired()) {
            co_return;
        }
        if (!check.micOk()) {
            session->notice = check.micText();
        } else if (CallState::alive(session)) {
            // None switches to the system's microphone too: the call must
            // not stay on a device the user no longer chose.
            co_await track->switchInput(check.micId ? check.micId : id);
            if (life.expired()) {
                co_return;
            }
            session->micId = id;
            session->notice.reset();
        }
    } catch (const std::exception &) {
        if (life.expired()) {
            co_return;
        }
        // The microphone track is still in the session, so the text adds that the former one stays
        // and micId is left alone.
        session->notice = _micText(errorMessage(std::current_exception())) + QStringLiteral(" — остался прежний");
    }
    session->micBusy = false;
    emit _state.changed();
}

// --- The camera ---

QCoro::Task<void> CallDevices::toggleCam() {
    const Session session = _state.session();
    if (!CallState::alive(session) || session->phase == CallPhase::incoming) {
        co_return;
    }
    // True only for a pending choice of a different camera. With "A" held, a choice of "B" or of
    // the system's (none) switches on the next press, while a choice of "A" just turns the held
    // camera on again.
    const bool chosenOther = session->camChoice && session->camChoice->id != session->camId;
    if (session->camOn) {
        _cameraOff(session);
    } else if (session->camTrack && chosenOther) {
        // The camera kept off stays off: the choice opens in its place. A
        // second press while it opens changes nothing.
        if (!session->camBusy) {
            co_await _switchCamera(session, session->camChoice->id, true);
        }
    } else if (session->camTrack) {
        // The held track was disabled, not stopped, so it comes back without a new capture.
        session->camChoice.reset();
        session->camTrack->setEnabled(true);
        session->camOn = true;
        _media.sendMedia(session);
        emit _state.changed();
    } else {
        co_await _enableCamera(session);
    }
}

void CallDevices::_cameraOff(const Session &session) {
    // The capture stays open, which lets toggleCam turn the picture on again at once.
    if (session->camTrack) {
        session->camTrack->setEnabled(false);
    }
    session->camOn = false;
    _media.sendMedia(session);
    emit _state.changed();
}

QCoro::Task<void> CallDevices::_enableCamera(Session session) {
    if (session->camBusy) {
        co_return;
    }
    const CallState::Life life = _state.life();
    session->camBusy = true;
    emit _state.changed();
    try {
        const ChosenDevices chosen = co_await _chosenDevices(session, false, true, std::nullopt);
        if (life.expired()) {
            co_return;
        }
        // A stored camera that is gone stays told after the default opened.
        const std::optional<QString> picked =
            session->notice == kCamMissing ? session->notice : std::optional<QString>();
        const std::shared_ptr<RtcMediaStream> stream = co_await _getMedia(false, true, std::nullopt, chosen.camId);
        if (life.expired()) {
            CallMedia::stopStream(stream);
            co_return;
        }
        // The notice is overwritten on success: an older camera error goes away, and only the text
        // about a missing stored camera is kept. If the call has ended, the stream was stopped and
        // nothing is told.
        if (_adopt(session, stream, std::nullopt, chosen.camId)) {
            if (!CallMedia::videoOf(*stream)) {
                session->notice = kNoCamera;
            } else {
                session->notice = picked;
                startDetached(_countCameras(session), QStringLiteral("камеры"));
            }
        }
    } catch (const std::exception &) {
        if (life.expired()) {
            co_return;
        }
        _cameraFailed(session, _cameraNotice(errorMessage(std::current_exception())).remove(kWithoutVideo));
    }
    session->camBusy = false;
    emit _state.changed();
}

void CallDevices::_cameraFailed(const Session &session, QString text) {
    session->notice = text;
    emit _state.message(text);
}

QCoro::Task<void> CallDevices::flipCamera() {
    const Session session = _state.session();
    if (!CallState::alive(session) || !session->camOn || session->camBusy) {
        co_return;
    }
    const CallState::Life life = _state.life();
    const QStringList cameras = co_await _cameraIds();
    // The state is tested again because the call may have ended during the listing. Fewer than two
    // cameras leave nothing to flip to, and this test also gives _nextCamera the non-empty list it
    // needs.
    if (life.expired() || !CallState::alive(session) || cameras.size() < 2) {
        co_return;
    }
    // The system's camera is known by the device it opened.
    const std::optional<QString> current =
        session->camId || !session->camTrack ? session->camId : std::optional<QString>(session->camTrack->deviceId());
    // Not remembered: a flip holds for this call and leaves the stored camera as it was.
    co_await selectCamera(_nextCamera(cameras, current), false);
}

QString CallDevices::_nextCamera(const QStringList &cameras, const std::optional<QString> &current) {
    // Steps through the list and wraps around. For cameras a, b, c, a current c is at 2, and (2 +
    // 1) % 3 = 0 gives a; a current b gives c. A current camera that is none or not listed gives
    // -1 and so the first.
    const qsizetype at = current ? cameras.indexOf(*current) : -1;
    return at < 0 ? cameras.constFirst() : cameras[(at + 1) % cameras.size()];
}

QCoro::Task<void> CallDevices::selectCamera(std::optional<QString> id, bool remember) {
    // Kept again when the camera asked for turns out to be gone.
    const std::optional<QString> stored = _client.prefs().callCamId();
    if (remember) {
        _client.prefs().setCallCamId(id);
    }
    const Session session = _state.session();
    if (!CallState::alive(session) || session->phase == CallPhase::incoming || session->camBusy) {
        co_return;
    }
    if (!session->camOn) {
        // Opened by the camera button: a camera kept off must not go on here.
        session->camChoice = CallSession::CameraChoice{std::move(id)};
        emit _state.changed();
        co_return;
    }
    if (id != session->camId) {
        const bool there = co_await _switchCamera(session, std::move(id), false);
        // A camera that is gone is not kept as the choice.
        if (remember && !there) {
            _client.prefs().setCallCamId(stored);
        }
    }
}

QCoro::Task<bool> CallDevices::_switchCamera(Session session, std::optional<QString> id, bool turnOn) {
    const CallState::Life life = _state.life();
    session->camBusy = true;
    emit _state.changed();
    bool there = true;
    try {
        // No fall-back to the system's camera: the call keeps the one it has.
        RtcEngine &rtc = _rtc;
        const std::shared_ptr<RtcMediaStream> stream = co_await rtc.capture(_request(false, true, std::nullopt, id));
        if (life.expired()) {
            CallMedia::stopStream(stream);
            // Still true at this point, which keeps selectCamera from reaching for the preferences
            // after the life has expired.
            co_return there;
        }
        // The capture opens the system's camera in place of one that is gone.
        if (const auto cam = firstOf(*stream, RtcMediaKind::video); id && cam && !openedId(*cam, id)) {
            CallMedia::stopStream(stream);
            there = false;
            throw StateError(kCamGone);
        }
        // Turning the camera off while it switched wins over the switch.
        if (_adopt(session, stream, std::nullopt, id, turnOn || session->camOn)) {
            session->notice.reset();
        }
    } catch (const std::exception &) {
        if (life.expired()) {
            co_return there;
        }
        // The failed choice is forgotten, so the next press of the camera button turns on the
        // camera still held instead of trying the missing one again.
        session->camChoice.reset();
        _cameraFailed(session, _cameraNotice(errorMessage(std::current_exception())).remove(kWithoutVideo) +
                                   QStringLiteral(" — осталась прежняя"));
    }
    session->camBusy = false;
    emit _state.changed();
    co_return there;
}

QCoro::Task<void> CallDevices::_countCameras(Session session) {
    const CallState::Life life = _state.life();
    const QStringList cameras = co_await _cameraIds();
    // An unchanged count emits nothing.
    if (life.expired() || !CallState::alive(session) || session->cameraCount == cameras.size()) {
        co_return;
    }
    session->cameraCount = int(cameras.size());
    emit _state.changed();
}

// --- Listing ---

QCoro::Task<QList<RtcDevice>> CallDevices::_listDevices(int ms) {
    const std::optional<QList<RtcDevice>> devices =
        co_await firstOfWithTimeout(_rtc.devices(), std::chrono::milliseconds(ms));
    // No value means the time ran out. An error of the engine itself passes through as it is, so
    // callers catch both in the same way.
    if (!devices) {
        throw StateError(kListFailed);
    }
    co_return *devices;
}

QCoro::Task<QStringList> CallDevices::_cameraIds() {
    QList<RtcDevice> devices;
    try {
        devices = co_await _listDevices(_timings.deviceListMs);
    } catch (const std::exception &) {
        co_return QStringList();
    }
    QStringList ids;
    for (const RtcDevice &device : devices) {
        // Cameras without an id are left out, as they could not be asked for. The engine's order
        // is kept, and _nextCamera steps through it.
        if (device.kind == QLatin1String("videoinput") && !device.deviceId.isEmpty()) {
            ids.append(device.deviceId);
        }
    }
    co_return ids;
}

QCoro::Task<CallDeviceList> CallDevices::list() {
    const CallState::Life life = _state.life();
    try {
        const AudioCheck check = co_await AudioGuard::check();
        // A dead check is answered with its own text and no listing is tried. It needs no member
        // of this object, so it may come before the life test; _listDevices reads _rtc and must
        // come after.
        if (check.dead()) {
            co_return CallDeviceList{{}, check.deadText()};
        }
        if (life.expired()) {
            co_return CallDeviceList{{}, kListFailed};
        }
        // Has a time limit of its own, panelListMs, apart from the one used while opening devices.
        // Running past it ends in the handler below as a failed list.
        QList<RtcDevice> listed = co_await _listDevices(_timings.panelListMs);
        co_return CallDeviceList{std::move(listed), std::nullopt};
    } catch (const std::exception &) {
        co_return CallDeviceList{{}, kListFailed};
    }
}

} // namespace tazu
