/*
 * Builds the peer connection of a call, feeds its senders, passes ICE candidates both ways,
 * reports media state and takes everything down again. The CallSession carries the shared state:
 * local candidates wait in it until _openIce, and remote ones until a remote description is set.
 * Track events from the connection lead through _showRemote to RemoteCallMedia, which calls back
 * into _remoteReady to attach the renderer. Coroutines copy _life before they suspend and test it
 * afterwards, because the manager may be destroyed meanwhile. _closeMedia ends a session's media,
 * with _detachMedia doing the part that must not wait.
 */
#include "app/calls/call_manager.h"

#include "app/calls/call_client.h"
#include "app/calls/remote_call_media.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/rtc/rtc_sender.h"
#include "util/detached.h"

#include <QCoroTimer>
#include <QRegularExpression>

#include <limits>

namespace tazu {

namespace {

// A peer may send each gathering only this many distinct candidates; honest
// ones send a few dozen, and more would let any chat member fill memory.
constexpr int kMaxRemoteCandidates = 128;

// Builds one part of the duplicate key in _onIce. A missing field and an explicit null both give
// "null", and a non-string value gives its JSON text, so the number 0 becomes "0".
QString keyPart(const Json &c, const char *key) {
    const auto found = c.find(key);
    if (found == c.end() || found->is_null()) {
        return QStringLiteral("null");
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    return QString::fromStdString(found->dump());
}

// Absent sdpMid and sdpMLineIndex are written as explicit nulls, so all three keys are present in
// what goes to the peer.
Json candidateJson(const RtcIceCandidate &candidate) {
    Json c = Json::object();
    c["candidate"] = candidate.candidate.toStdString();
    c["sdpMid"] = candidate.sdpMid ? Json(candidate.sdpMid->toStdString()) : Json(nullptr);
    c["sdpMLineIndex"] = candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json(nullptr);
    return c;
}

// Reads what the peer sent without trusting its types: a field that is missing or of the wrong
// type keeps its default instead of throwing.
RtcIceCandidate candidateOf(const Json &c) {
    RtcIceCandidate candidate;
    if (const auto text = c.find("candidate"); text != c.end() && text->is_string()) {
        candidate.candidate = QString::fromStdString(text->get<std::string>());
    }
    if (const auto mid = c.find("sdpMid"); mid != c.end() && mid->is_string()) {
        candidate.sdpMid = QString::fromStdString(mid->get<std::string>());
    }
    if (const auto index = c.find("sdpMLineIndex"); index != c.end()) {
        const std::optional<qint64> whole = jsonWholePart(*index);
        // The range test comes before the cast, so a large number cannot wrap into a valid index:
        // 2 stays 2, while 3000000000 is above the int maximum and becomes -1.
        if (whole && *whole >= 0 && *whole <= std::numeric_limits<int>::max()) {
            candidate.sdpMLineIndex = int(*whole);
        } else if (whole) {
            // An index no m-line has: the adapter refuses it by name.
            candidate.sdpMLineIndex = -1;
        }
    }
    return candidate;
}

// Only a real JSON true counts; a missing key, the number 1 or the string "true" gives false.
bool flag(const Json &data, const char *key) {
    const auto found = data.find(key);
    return found != data.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

// --- The connection ---

QCoro::Task<std::shared_ptr<RtcPeerConnection>> CallManager::_createPc(Session session) {
    // Taken before the first co_await, since reading a member after the manager is gone would be
    // invalid.
    const Life life = _life;
    CallClient &client = *_client;
    Json relays = co_await client.iceServers();
    if (life.expired()) {
        co_return std::shared_ptr<RtcPeerConnection>();
    }
    std::shared_ptr<RtcPeerConnection> pc = co_await _rtc.createPeerConnection(std::move(relays));
    if (life.expired()) {
        // No session owns this connection yet, so it has to be closed here or nothing would close
        // it.
        pc->close();
        co_return std::shared_ptr<RtcPeerConnection>();
    }
    // The call may have ended while the relays and the connection were being fetched.
    if (!_alive(session)) {
        pc->close();
        co_return std::shared_ptr<RtcPeerConnection>();
    }
    session->pc = pc;
    // The session owns the connection, and the connection holds these handlers. A strong pointer
    // in them would form a cycle that keeps both alive.
    const std::weak_ptr<CallSession> weak = session;
    connect(pc.get(), &RtcPeerConnection::iceCandidate, this, [this, weak](const RtcIceCandidate &candidate) {
        _onLocalIce(weak.lock(), candidate);
    });
    connect(pc.get(), &RtcPeerConnection::connectionStateChanged, this, [this, weak](RtcConnectionState state) {
        if (const Session live = weak.lock()) {
            _onConnection(live, state);
        }
    });
    connect(pc.get(), &RtcPeerConnection::iceConnectionStateChanged, this,
            [this, weak](RtcIceConnectionState state) {
                if (state == RtcIceConnectionState::connected || state == RtcIceConnectionState::completed) {
                    // The lost timer belongs to the manager, not to a session, so a late event
                    // from an ended call must not cancel the timer of the next one.
                    if (_alive(weak.lock())) {
                        _lostTimer.cancel();
                    }
                    _markActive(weak.lock());
                }
            });
    connect(pc.get(), &RtcPeerConnection::track, this,
            [this, weak](const std::shared_ptr<RtcMediaTrack> &track, const std::shared_ptr<RtcMediaStream> &) {
                if (const Session live = weak.lock(); _alive(live)) {
                    startDetached(_showRemote(live, track), QStringLiteral("звонок"));
                }
            });
    co_return pc;
}

// Creates both transceivers before any track has to exist. A microphone or camera that opens later
// can then be put in with replaceTrack, which needs no new offer.
void CallManager::_reserve(const Session &session, RtcPeerConnection &pc) {
    session->audioSender = pc.addTransceiver(RtcMediaKind::audio).sender;
    session->videoSender = pc.addTransceiver(RtcMediaKind::video).sender;
    _syncSenders(session);
}

// Uses the transceivers that the peer's offer created instead of adding new ones. The first of
// each kind fills the empty slot and later ones are skipped: with two video transceivers, the
// second stays untouched. A slot that is already filled is kept, so calling this again on a later
// offer is harmless to the senders in use.
void CallManager::_adoptTransceivers(const Session &session, RtcPeerConnection &pc) {
    for (const RtcTransceiver &transceiver : pc.transceivers()) {
        std::shared_ptr<RtcSender> &slot =
            transceiver.kind == RtcMediaKind::audio ? session->audioSender : session->videoSender;
        if (slot || !transceiver.sender) {
            continue;
        }
        try {
            // A transceiver made by a remote offer starts as receive-only in WebRTC, so without
            // this the answer would not offer to send this side's media.
            pc.setDirection(transceiver.sender, RtcDirection::sendrecv);
        } catch (const std::exception &) {
            // It keeps the direction the offer gave it.
        }
        slot = transceiver.sender;
    }
    _syncSenders(session);
}

void CallManager::_syncSenders(const Session &session) {
    // From here on startScreen and stopScreen act on the senders directly; before it, they only
    // change the session and this method picks the result up.
    session->sendersReady = true;
    _sendTrack(session->audioSender, session->micTrack);
    // A screen shared before the senders existed goes on now, in the camera's place.
    _sendTrack(session->videoSender,
               session->sharing && session->screenStream ? _videoOf(*session->screenStream) : session->camTrack);
    _tuneVideo(session, session->sharing);
}

// Sets limits for what the video sender carries now, so it has to run again on each switch between
// camera and screen. A screen gets up to 3 Mbit/s at 15 frames and gives up frame rate first,
// which keeps text readable. A camera gets up to 4 Mbit/s at 30 frames and gives up resolution
// first, which keeps motion smooth.
void CallManager::_tuneVideo(const Session &session, bool screen) {
    if (!session->videoSender) {
        return;
    }
    try {
        RtcSendParameters parameters = session->videoSender->parameters();
        if (parameters.encodings.isEmpty()) {
            // Active, one temporal layer, low priority: the defaults.
            parameters.encodings.append(RtcEncoding{});
        }
        for (RtcEncoding &encoding : parameters.encodings) {
            encoding.maxBitrate = screen ? 3'000'000 : 4'000'000;
            encoding.maxFramerate = screen ? 15.0 : 30.0;
            encoding.scaleResolutionDownBy = 1.0;
        }
        parameters.degradation = screen ? RtcDegradation::maintainResolution : RtcDegradation::maintainFramerate;
        session->videoSender->setParameters(parameters);
    } catch (const std::exception &) {
        // The encoder keeps its own limits.
    }
}

// Counts the audio and video sections of an SDP whose sender means to send. With an audio section
// marked sendrecv, a video section marked recvonly and an application section, the result is 1.
int CallManager::sentTracks(const QString &sdp) {
    // The lookahead leaves "m=" at the start of each part, which the startsWith tests below depend
    // on.
    static const QRegularExpression sectionStart(QStringLiteral("\\r?\\n(?=m=)"));
    const QStringList parts = sdp.split(sectionStart);
    int count = 0;
    // Part 0 is the session header before the first media section, so counting starts at 1.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &section = parts[i];
        const bool media = section.startsWith(QLatin1String("m=audio")) || section.startsWith(QLatin1String("m=video"));
        if (media && !section.contains(QLatin1String("a=recvonly")) && !section.contains(QLatin1String("a=inactive"))) {
            count += 1;
        }
    }
    return count;
}

// Polls until the session has seen count remote tracks, and returns without an error when time
// runs out or the call ends, so the caller must check the session again. The step must be above
// zero for the loop to end. The wait rounds up to whole steps: a limit of 1000 with a step of 300
// sleeps four times, 1200 ms in all.
QCoro::Task<void> CallManager::_remoteTracksIn(Session session, int count) {
    const Life life = _life;
    // Copies: the manager may be gone when a step ends.
    const int limit = _timings.remoteTracksMs;
    const int step = _timings.remoteTracksStepMs;
    for (int waited = 0; waited < limit; waited += step) {
        if (life.expired() || session != _session || !_alive(session) || session->remoteTracks >= count) {
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(step));
    }
}

// A null sender is ignored, and a null track is passed on, which makes the sender stop sending
// media while its place in the connection stays.
void CallManager::_sendTrack(const std::shared_ptr<RtcSender> &sender, const std::shared_ptr<RtcMediaTrack> &track) {
    if (!sender) {
        return;
    }
    try {
        sender->replaceTrack(track);
    } catch (const std::exception &) {
        // The sender keeps sending filler.
    }
}

// --- ICE ---

void CallManager::_onLocalIce(const Session &session, const RtcIceCandidate &candidate) {
    // An empty candidate is how WebRTC marks the end of gathering; there is nothing in it to pass
    // on.
    if (candidate.candidate.isEmpty() || !_alive(session)) {
        return;
    }
    Json c = candidateJson(candidate);
    // localIce records the candidates of this gathering whether sent or not, while heldIce has
    // just those still waiting for _openIce.
    session->localIce.append(c);
    if (!session->iceOpen) {
        session->heldIce.append(c);
        return;
    }
    Json data = Json::object();
    data["c"] = std::move(c);
    startDetached(_sendToPeer(session, QStringLiteral("ice"), std::move(data)), QStringLiteral("звонок"));
}

void CallManager::_openIce(const Session &session) {
    // Called once the peer has been sent the description these candidates belong to. Setting the
    // flag first sends later candidates straight out, and emptying the list means a second call
    // repeats nothing.
    session->iceOpen = true;
    const QList<Json> held = std::exchange(session->heldIce, {});
    for (const Json &c : held) {
        Json data = Json::object();
        data["c"] = c;
        startDetached(_sendToPeer(session, QStringLiteral("ice"), std::move(data)), QStringLiteral("звонок"));
    }
}

void CallManager::_onIce(const Session &session, const CallSignal &signal) {
    const auto found = signal.data().find("c");
    if (found == signal.data().end() || !found->is_object()) {
        return;
    }
    const Json &c = *found;
    // For candidate "x", sdpMid "0" and index 0 the key is "x|0|0". The same candidate text under
    // another section is therefore not a duplicate.
    const QString key = keyPart(c, "candidate") + u'|' + keyPart(c, "sdpMid") + u'|' + keyPart(c, "sdpMLineIndex");
    if (session->seenRemoteIce.contains(key) || session->seenRemoteIce.size() >= kMaxRemoteCandidates) {
        return;
    }
    // Recorded before the candidate is parsed or added, so one that the connection refuses still
    // uses up a place under the limit and is not tried again.
    session->seenRemoteIce.insert(key);
    const RtcIceCandidate candidate = candidateOf(c);
    // A connection cannot take candidates before it has a remote description, so early ones wait
    // for _flushRemoteIce.
    if (!session->pc || !session->remoteDescriptionSet) {
        session->pendingRemoteIce.push_back(candidate);
        return;
    }
    try {
        session->pc->addIceCandidate(candidate);
    } catch (const std::exception &) {
        reportDetachedFailure(QStringLiteral("ICE"), std::current_exception());
    }
}

// Needs session->pc to be set whenever candidates are waiting. The list is emptied first, and each
// candidate has its own try, so one bad entry does not cost the others.
void CallManager::_flushRemoteIce(const Session &session) {
    const std::vector<RtcIceCandidate> pending = std::exchange(session->pendingRemoteIce, {});
    for (const RtcIceCandidate &candidate : pending) {
        try {
            session->pc->addIceCandidate(candidate);
        } catch (const std::exception &) {
            // Set-up goes on with the candidates that read.
        }
    }
}

// --- Closing ---

void CallManager::_detachMedia(const Session &session) {
    // Taken out of the session first, so that code resumed during the teardown finds no
    // connection, and a second call has none to close.
    const std::shared_ptr<RtcPeerConnection> pc = std::exchange(session->pc, nullptr);
    session->audioSender.reset();
    session->videoSender.reset();
    session->sendersReady = false;
    session->heldIce.clear();
    session->pendingRemoteIce.clear();
    if (session->renegotiation) {
        // No answer comes to a closed connection.
        session->renegotiation->complete();
    }
    if (pc) {
        // Handlers go before close, otherwise state changes caused by closing could come back into
        // _onConnection.
        pc->disconnect(this);
        pc->close();
    }
    for (auto *track : {&session->micTrack, &session->camTrack}) {
        if (*track) {
            (*track)->stop();
            track->reset();
        }
    }
    session->sharing = false;
    _stopStream(std::exchange(session->screenStream, nullptr));
    // Holds the streams opened for this session; stopping them releases devices whose tracks were
    // never put into the slots above.
    for (const auto &stream : std::exchange(session->openedStreams, {})) {
        _stopStream(stream);
    }
}

std::shared_ptr<RtcMediaTrack> CallManager::_videoOf(const RtcMediaStream &stream) {
    for (const auto &track : stream.tracks()) {
        if (track->kind() == RtcMediaKind::video) {
            return track;
        }
    }
    return nullptr;
}

// Accepts null, because _detachMedia passes on whatever the session held. Tracks are stopped
// before the stream that lists them is disposed.
void CallManager::_stopStream(const std::shared_ptr<RtcMediaStream> &stream) {
    if (!stream) {
        return;
    }
    for (const auto &track : stream->tracks()) {
        track->stop();
    }
    stream->dispose();
}

QCoro::Task<void> CallManager::_closeMedia(Session session) {
    // Runs before any co_await, so the connection and the capture end without waiting for the
    // remote media to close.
    _detachMedia(session);
    if (const std::shared_ptr<RemoteCallMedia> remote = std::exchange(session->remoteMedia, nullptr)) {
        const Life life = _life;
        co_await remote->close();
        if (life.expired()) {
            co_return;
        }
    }
    if (const auto local = std::exchange(session->localStream, nullptr)) {
        local->dispose();
    }
    // The renderers are shared by successive calls. If another session became current during the
    // wait above, detaching would take away its picture.
    if (_renderersUsed && session == _session) {
        _localRenderer.detach();
        _remoteRenderer.detach();
    }
}

// --- Media state ---

Json CallManager::mediaState(const CallSession &session) {
    // A microphone still being opened counts as present, so the peer does not see it flicker off.
    // With micOn set, no track and micBusy false, the result has mic false and noMic true. The
    // keys screen and noMic are written only when true, which _readPeerMedia reads as false when
    // absent.
    const bool hasMic = session.micTrack != nullptr;
    Json state = Json::object();
    state["mic"] = session.micOn && (hasMic || session.micBusy);
    state["cam"] = session.camOn;
    if (session.sharing) {
        state["screen"] = true;
    }
    if (!hasMic && !session.micBusy) {
        state["noMic"] = true;
    }
    return state;
}

// Records the state as already told to the peer, so the caller has to deliver what it gets; an
// unforced _sendMedia with the same state then sends nothing.
Json CallManager::_describe(const Session &session) {
    Json state = mediaState(*session);
    session->lastMedia = QString::fromStdString(state.dump());
    return state;
}

void CallManager::_sendMedia(const Session &session, bool force) {
    if (!session->signalsOpen || !_alive(session)) {
        return;
    }
    Json state = mediaState(*session);
    const QString text = QString::fromStdString(state.dump());
    // Compares the serialized state with the last one sent, so callers may call this after any
    // change without repeating themselves to the peer. force skips just this comparison, not the
    // checks above.
    if (!force && session->lastMedia == text) {
        return;
    }
    session->lastMedia = text;
    startDetached(_sendToPeer(session, QStringLiteral("media"), std::move(state)), QStringLiteral("звонок"));
}

// A missing cam or mic keeps the last known value, but a missing noMic or screen resets to false,
// matching how mediaState leaves those two out.
void CallManager::_readPeerMedia(const Session &session, const Json &data) {
    if (const auto cam = data.find("cam"); cam != data.end() && cam->is_boolean()) {
        session->peerCam = cam->get<bool>();
    }
    if (const auto mic = data.find("mic"); mic != data.end() && mic->is_boolean()) {
        session->peerMic = mic->get<bool>();
    }
    session->peerNoMic = flag(data, "noMic");
    session->peerScreen = flag(data, "screen");
    _updateRemoteVideo(*session);
}

// A track alone is not enough, since a reserved sender can carry no picture. Until the peer
// reports its camera, session.video decides: in a video call the picture shows, in an audio call
// it does not, unless a screen is shared.
void CallManager::_updateRemoteVideo(CallSession &session) {
    session.showRemoteVideo =
        session.remoteVideoTrack && (session.peerScreen || session.peerCam.value_or(session.video));
}

// --- The peer's tracks ---

QCoro::Task<void> CallManager::_showRemote(Session session, std::shared_ptr<RtcMediaTrack> track) {
    const Life life = _life;
    try {
        // Counted before the first co_await, because _remoteTracksIn polls this number and should
        // not wait for the track to be attached.
        session->remoteTracks += 1;
        if (!session->remoteMedia) {
            // The session owns remoteMedia, which holds the callback below, so the callback must
            // refer back weakly.
            const std::weak_ptr<CallSession> weak = session;
            session->remoteMedia = std::make_shared<RemoteCallMedia>(
                [label = QStringLiteral("remote-") + session->callId] {
                    return std::make_shared<RtcMediaStream>(label);
                },
                [this, weak](std::shared_ptr<RtcMediaStream> stream) {
                    return _remoteReady(weak.lock(), std::move(stream));
                });
        }
        const std::shared_ptr<RemoteCallMedia> remote = session->remoteMedia;
        co_await remote->add(track);
        // The call may have ended while the track was being added; its state and the interface are
        // then left alone.
        if (life.expired() || !_alive(session)) {
            co_return;
        }
        if (track->kind() == RtcMediaKind::video) {
            session->remoteVideoTrack = true;
            _updateRemoteVideo(*session);
        }
        emit changed();
    } catch (const std::exception &) {
        // The call goes on without this track on screen.
    }
}

QCoro::Task<void> CallManager::_remoteReady(Session session, std::shared_ptr<RtcMediaStream> stream) {
    if (!_alive(session)) {
        co_return;
    }
    // Tells _closeMedia that there is something to detach.
    _renderersUsed = true;
    const std::shared_ptr<RtcMediaTrack> video = _videoOf(*stream);
    // Without a video track the stream is still attached, with no video id.
    _remoteRenderer.attach(*stream, video ? std::optional<QString>(video->id()) : std::nullopt);
    co_await _applyOutput(std::move(session));
}

} // namespace tazu
