/*
 * Runs the media side of a call: it builds the peer connection, puts tracks on its senders, passes
 * candidates both ways, shows the peer's tracks and exchanges what each side says it sends. Nearly
 * all state lives in the CallSession passed in. After createPc the caller reserves senders before
 * its offer, while the callee adopts the offered ones before its answer. Local candidates wait in
 * heldIce until openIce, and remote ones wait in pendingRemoteIce until the peer's description is
 * set. Work that waits keeps a life token and checks it before using a member again; detach undoes
 * the set-up, and close and dispose build on it.
 */
#include "app/calls/call_media.h"

#include "app/calls/call_client.h"
#include "app/calls/call_output.h"
#include "app/calls/call_sender.h"
#include "app/calls/call_state.h"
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

// A missing field and a JSON null give the same text, and the number 0 gives the same text as the
// string "0". Candidates that differ only in this way count as one.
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

Json candidateJson(const RtcIceCandidate &candidate) {
    Json c = Json::object();
    c["candidate"] = candidate.candidate.toStdString();
    // A missing value is written as an explicit null, so all three keys are present in what the
    // peer receives.
    c["sdpMid"] = candidate.sdpMid ? Json(candidate.sdpMid->toStdString()) : Json(nullptr);
    c["sdpMLineIndex"] = candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json(nullptr);
    return c;
}

// Fields of the wrong type are left unset instead of throwing, since the data comes from the peer.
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
        // The range is checked before narrowing to int. 4294967296 would otherwise turn into 0,
        // the index of a real section; here it becomes -1.
        if (whole && *whole >= 0 && *whole <= std::numeric_limits<int>::max()) {
            candidate.sdpMLineIndex = int(*whole);
        } else if (whole) {
            // An index no m-line has: the adapter refuses it by name.
            candidate.sdpMLineIndex = -1;
        }
    }
    return candidate;
}

bool flag(const Json &data, const char *key) {
    const auto found = data.find(key);
    return found != data.end() && found->is_boolean() && found->get<bool>();
}

// A live call's remote media, closed by someone who cannot wait for it.
QCoro::Task<void> closeRemote(std::shared_ptr<RemoteCallMedia> media) {
    // The parameter lives in the coroutine's frame, so the media stays alive until it has closed
    // although no session holds it any more.
    co_await media->close();
}

} // namespace

CallMedia::CallMedia(CallClient &client, RtcEngine &rtc, CallState &state, CallSender &sender, CallOutput &output,
                     CallTimings timings)
    : _client(client), _rtc(rtc), _state(state), _sender(sender), _output(output), _timings(timings) {}

void CallMedia::showLocal(const CallSession &session) {
    // Detached first, so the renderer lets go of an earlier stream. The session must already have
    // its localStream, which is used unchecked.
    _localRenderer.detach();
    _localRenderer.attach(*session.localStream, std::nullopt);
}

// --- The connection ---

QCoro::Task<std::shared_ptr<RtcPeerConnection>> CallMedia::createPc(Session session) {
    const CallState::Life life = _state.life();
    CallClient &client = _client;
    Json relays = co_await client.iceServers();
    // Checked before _rtc is read, because this object may be gone once the relay list arrives.
    if (life.expired()) {
        co_return std::shared_ptr<RtcPeerConnection>();
    }
    std::shared_ptr<RtcPeerConnection> pc = co_await _rtc.createPeerConnection(std::move(relays));
    if (life.expired()) {
        // The connection was made for a call that can no longer use it. No session holds it yet,
        // so it has to be closed here.
        pc->close();
        co_return std::shared_ptr<RtcPeerConnection>();
    }
    if (!CallState::alive(session)) {
        pc->close();
        co_return std::shared_ptr<RtcPeerConnection>();
    }
    session->pc = pc;
    // The session owns the connection, and the connection keeps these handlers. A strong pointer
    // in them would close that circle and neither would be freed.
    const std::weak_ptr<CallSession> weak = session;
    connect(pc.get(), &RtcPeerConnection::iceCandidate, this, [this, weak](const RtcIceCandidate &candidate) {
        _onLocalIce(weak.lock(), candidate);
    });
    connect(pc.get(), &RtcPeerConnection::connectionStateChanged, this, [this, weak](RtcConnectionState state) {
        if (const Session live = weak.lock()) {
            emit connection(live, state);
        }
    });
    connect(pc.get(), &RtcPeerConnection::iceConnectionStateChanged, this,
            [this, weak](RtcIceConnectionState state) {
                if (state == RtcIceConnectionState::connected || state == RtcIceConnectionState::completed) {
                    emit iceConnected(weak.lock());
                }
            });
    connect(pc.get(), &RtcPeerConnection::track, this,
            [this, weak](const std::shared_ptr<RtcMediaTrack> &track, const std::shared_ptr<RtcMediaStream> &) {
                // A track that arrives after the call ended is ignored, so it cannot create remote
                // media that nobody would close.
                if (const Session live = weak.lock(); CallState::alive(live)) {
                    startDetached(_showRemote(live, track), QStringLiteral("звонок"));
                }
            });
    co_return pc;
}

void CallMedia::reserve(const Session &session, RtcPeerConnection &pc) {
    // Audio is added before video, which gives the offer's sections that order.
    session->audioSender = pc.addTransceiver(RtcMediaKind::audio).sender;
    session->videoSender = pc.addTransceiver(RtcMediaKind::video).sender;
    _syncSenders(session);
}

void CallMedia::adoptTransceivers(const Session &session, RtcPeerConnection &pc) {
    for (const RtcTransceiver &transceiver : pc.transceivers()) {
        // Anything that is not audio is taken as video.
        std::shared_ptr<RtcSender> &slot =
            transceiver.kind == RtcMediaKind::audio ? session->audioSender : session->videoSender;
        // The first usable transceiver of each kind wins. With audio, video and video offered, the
        // third keeps the direction it has and is not sent on.
        if (slot || !transceiver.sender) {
            continue;
        }
        try {
            // A transceiver created by a remote offer only receives by default. Without this
            // change the answer would say that this side sends nothing.
            pc.setDirection(transceiver.sender, RtcDirection::sendrecv);
        } catch (const std::exception &) {
            // It keeps the direction the offer gave it.
        }
        slot = transceiver.sender;
    }
    _syncSenders(session);
}

void CallMedia::_syncSenders(const Session &session) {
    session->sendersReady = true;
    // Tracks opened before the connection existed reach their senders here. A missing track is
    // passed on as null, which leaves the sender without a source.
    sendTrack(session->audioSender, session->micTrack);
    // A screen shared before the senders existed goes on now, in the camera's place.
    sendTrack(session->videoSender,
               session->sharing && session->screenStream ? videoOf(*session->screenStream) : session->camTrack);
    tuneVideo(session, session->sharing);
}

void CallMedia::tuneVideo(const Session &session, bool screen) {
    if (!session->videoSender) {
        return;
    }
    try {
        // The current parameters are read, changed and written back, so fields not set here keep
        // their values.
        RtcSendParameters parameters = session->videoSender->parameters();
        if (parameters.encodings.isEmpty()) {
            // Active, one temporal layer, low priority: the defaults.
            parameters.encodings.append(RtcEncoding{});
        }
        for (RtcEncoding &encoding : parameters.encodings) {
            // A shared screen gets 3 Mbit/s at 15 frames and gives up frame rate first, which
            // keeps text sharp. A camera gets 4 Mbit/s at 30 frames and gives up resolution first,
            // which keeps motion smooth.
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

int CallMedia::sentTracks(const QString &sdp) {
    // The lookahead splits before each "m=" line without consuming it, so a part still begins with
    // its media type.
    static const QRegularExpression sectionStart(QStringLiteral("\\r?\\n(?=m=)"));
    const QStringList parts = sdp.split(sectionStart);
    int count = 0;
    // Part 0 holds the session-wide lines before the first section, so counting starts at 1.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &section = parts[i];
        const bool media = section.startsWith(QLatin1String("m=audio")) || section.startsWith(QLatin1String("m=video"));
        // A section without a direction line counts as sending, since SDP defaults to sendrecv.
        // Sending audio, recvonly video and a data section give 1.
        if (media && !section.contains(QLatin1String("a=recvonly")) && !section.contains(QLatin1String("a=inactive"))) {
            count += 1;
        }
    }
    return count;
}

QCoro::Task<void> CallMedia::remoteTracksIn(Session session, int count) {
    const CallState::Life life = _state.life();
    // Copies: the engine may be gone when a step ends.
    const int limit = _timings.remoteTracksMs;
    const int step = _timings.remoteTracksStepMs;
    // Polls instead of waiting for a signal, and returns the same way on success and on timeout.
    // With a limit of 100 and a step of 40 it looks at 0, 40 and 80 and gives up after 120. The
    // step must be above zero, or time would not advance.
    for (int waited = 0; waited < limit; waited += step) {
        // The token comes first because the next test reads _state. A replaced or ended call stops
        // the wait early.
        if (life.expired() || session != _state.session() || !CallState::alive(session) || session->remoteTracks >= count) {
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(step));
    }
}

void CallMedia::sendTrack(const std::shared_ptr<RtcSender> &sender, const std::shared_ptr<RtcMediaTrack> &track) {
    if (!sender) {
        return;
    }
    try {
        // Swaps the source without a new offer and answer. A null track stops the sending but
        // keeps the sender for later.
        sender->replaceTrack(track);
    } catch (const std::exception &) {
        // The sender keeps sending filler.
    }
}

// --- ICE ---

void CallMedia::_onLocalIce(const Session &session, const RtcIceCandidate &candidate) {
    // An empty candidate only marks the end of gathering and is not passed on.
    if (candidate.candidate.isEmpty() || !CallState::alive(session)) {
        return;
    }
    Json c = candidateJson(candidate);
    // Keeps all candidates, sent or held, because CallManager::_applyAnswer sends the whole list
    // again once a device has answered.
    session->localIce.append(c);
    if (!session->iceOpen) {
        session->heldIce.append(c);
        return;
    }
    Json data = Json::object();
    data["c"] = std::move(c);
    startDetached(_sender.toPeer(session, QStringLiteral("ice"), std::move(data)), QStringLiteral("звонок"));
}

void CallMedia::openIce(const Session &session) {
    session->iceOpen = true;
    // The list is emptied as it is taken, so a second call does not send the same candidates
    // again.
    const QList<Json> held = std::exchange(session->heldIce, {});
    for (const Json &c : held) {
        Json data = Json::object();
        data["c"] = c;
        startDetached(_sender.toPeer(session, QStringLiteral("ice"), std::move(data)), QStringLiteral("звонок"));
    }
}

void CallMedia::onIce(const Session &session, const CallSignal &signal) {
    const auto found = signal.data().find("c");
    if (found == signal.data().end() || !found->is_object()) {
        return;
    }
    const Json &c = *found;
    const QString key = keyPart(c, "candidate") + u'|' + keyPart(c, "sdpMid") + u'|' + keyPart(c, "sdpMLineIndex");
    // Repeats are dropped first and do not count towards the limit. With 128 different keys
    // stored, the next new one is ignored.
    if (session->seenRemoteIce.contains(key) || session->seenRemoteIce.size() >= kMaxRemoteCandidates) {
        return;
    }
    // Noted before the candidate is used, so a repeat is also skipped while the first copy is
    // queued or after it was refused.
    session->seenRemoteIce.insert(key);
    const RtcIceCandidate candidate = candidateOf(c);
    // A connection cannot take candidates before it has the remote description, so early ones are
    // queued for flushRemoteIce.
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

void CallMedia::flushRemoteIce(const Session &session) {
    // Candidates are added in the order they arrived, and a refused one does not hold up the rest.
    // The connection must exist and have its remote description by now.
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

void CallMedia::detach(const Session &session) {
    // Taken out of the session first, so other code sees at once that there is no connection, and
    // a second detach finds nothing to close.
    const std::shared_ptr<RtcPeerConnection> pc = std::exchange(session->pc, nullptr);
    session->audioSender.reset();
    session->videoSender.reset();
    session->sendersReady = false;
    session->heldIce.clear();
    session->pendingRemoteIce.clear();
    // Wakes whoever waits for the renegotiation, who would otherwise stay suspended after the
    // call.
    if (session->renegotiation) {
        // No answer comes to a closed connection.
        session->renegotiation->complete();
    }
    if (pc) {
        // Disconnected before closing, so state changes caused by the close are not reported as
        // events of the call.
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
    stopStream(std::exchange(session->screenStream, nullptr));
    // localStream is left alone here; close and dispose release it after this.
    for (const auto &stream : std::exchange(session->openedStreams, {})) {
        stopStream(stream);
    }
}

std::shared_ptr<RtcMediaTrack> CallMedia::videoOf(const RtcMediaStream &stream) {
    for (const auto &track : stream.tracks()) {
        if (track->kind() == RtcMediaKind::video) {
            return track;
        }
    }
    return nullptr;
}

void CallMedia::stopStream(const std::shared_ptr<RtcMediaStream> &stream) {
    if (!stream) {
        return;
    }
    // Tracks are stopped before the stream that holds them is disposed.
    for (const auto &track : stream->tracks()) {
        track->stop();
    }
    stream->dispose();
}

QCoro::Task<void> CallMedia::close(Session session) {
    // Runs before the first wait, so sending stops at once even if the remote media takes long to
    // close.
    detach(session);
    if (const std::shared_ptr<RemoteCallMedia> remote = std::exchange(session->remoteMedia, nullptr)) {
        const CallState::Life life = _state.life();
        co_await remote->close();
        // After this wait the object may be gone, and the lines below read its members.
        if (life.expired()) {
            co_return;
        }
    }
    if (const auto local = std::exchange(session->localStream, nullptr)) {
        local->dispose();
    }
    // A new call may have become current during the wait and be using the renderers, so only the
    // current session detaches them.
    if (_renderersUsed && session == _state.session()) {
        _localRenderer.detach();
        _remoteRenderer.detach();
    }
}

void CallMedia::dispose(const Session &session) {
    // Having no session is fine: the renderers may still be attached and are released below.
    if (session) {
        detach(session);
        if (auto remote = std::exchange(session->remoteMedia, nullptr)) {
            // Moved into a detached task, because this method cannot wait for the close.
            startDetached(closeRemote(std::move(remote)), QStringLiteral("звонок"));
        }
        if (session->localStream) {
            session->localStream->dispose();
            session->localStream.reset();
        }
    }
    if (_renderersUsed) {
        _localRenderer.detach();
        _remoteRenderer.detach();
    }
}

// --- Media state ---

Json CallMedia::mediaState(const CallSession &session) {
    const bool hasMic = session.micTrack != nullptr;
    Json state = Json::object();
    // A microphone still being opened counts as on. With micOn set but neither a track nor
    // micBusy, the state says mic false and noMic true.
    state["mic"] = session.micOn && (hasMic || session.micBusy);
    state["cam"] = session.camOn;
    // screen and noMic are written only when true; readPeerMedia takes their absence as false.
    if (session.sharing) {
        state["screen"] = true;
    }
    if (!hasMic && !session.micBusy) {
        state["noMic"] = true;
    }
    return state;
}

Json CallMedia::describe(const Session &session) {
    Json state = mediaState(*session);
    // Noted as told, so the next unforced sendMedia stays silent unless something has changed.
    session->lastMedia = QString::fromStdString(state.dump());
    return state;
}

void CallMedia::sendMedia(const Session &session, bool force) {
    if (!session->signalsOpen || !CallState::alive(session)) {
        return;
    }
    Json state = mediaState(*session);
    const QString text = QString::fromStdString(state.dump());
    // Comparing the serialized text covers all fields at once. Both texts come from mediaState, so
    // equal states give equal text.
    if (!force && session->lastMedia == text) {
        return;
    }
    session->lastMedia = text;
    startDetached(_sender.toPeer(session, QStringLiteral("media"), std::move(state)), QStringLiteral("звонок"));
}

void CallMedia::readPeerMedia(const Session &session, const Json &data) {
    // Without a valid cam or mic the earlier value stays, whereas noMic and screen fall back to
    // false. Data with only mic set to false thus leaves peerCam alone but ends a shown screen.
    if (const auto cam = data.find("cam"); cam != data.end() && cam->is_boolean()) {
        session->peerCam = cam->get<bool>();
    }
    if (const auto mic = data.find("mic"); mic != data.end() && mic->is_boolean()) {
        session->peerMic = mic->get<bool>();
    }
    session->peerNoMic = flag(data, "noMic");
    session->peerScreen = flag(data, "screen");
    updateRemoteVideo(*session);
}

void CallMedia::updateRemoteVideo(CallSession &session) {
    // Needs a video track plus a reason to show it. Until the peer has said anything about its
    // camera, the call's own type decides: a video call shows the track, a voice call does not. A
    // shared screen counts even with the camera off.
    session.showRemoteVideo =
        session.remoteVideoTrack && (session.peerScreen || session.peerCam.value_or(session.video));
}

// --- The peer's tracks ---

QCoro::Task<void> CallMedia::_showRemote(Session session, std::shared_ptr<RtcMediaTrack> track) {
    const CallState::Life life = _state.life();
    try {
        // Counted before any wait, because remoteTracksIn needs to know that the track arrived,
        // not that it is on screen.
        session->remoteTracks += 1;
        // Created with the first track and reused for later ones, so the peer's audio and video go
        // through the same object.
        if (!session->remoteMedia) {
            const std::weak_ptr<CallSession> weak = session;
            session->remoteMedia = std::make_shared<RemoteCallMedia>(
                [label = QStringLiteral("remote-") + session->callId] {
                    return std::make_shared<RtcMediaStream>(label);
                },
                [this, weak](std::shared_ptr<RtcMediaStream> stream) {
                    return _remoteReady(weak.lock(), std::move(stream));
                });
        }
        // A local reference keeps the object alive during add, even if close takes it out of the
        // session meanwhile.
        const std::shared_ptr<RemoteCallMedia> remote = session->remoteMedia;
        co_await remote->add(track);
        if (life.expired() || !CallState::alive(session)) {
            co_return;
        }
        if (track->kind() == RtcMediaKind::video) {
            session->remoteVideoTrack = true;
            updateRemoteVideo(*session);
        }
        emit _state.changed();
    } catch (const std::exception &) {
        // The call goes on without this track on screen.
    }
}

QCoro::Task<void> CallMedia::_remoteReady(Session session, std::shared_ptr<RtcMediaStream> stream) {
    // The session comes from a weak pointer and may be null or ended; its stream must not take
    // over the renderer then.
    if (!CallState::alive(session)) {
        co_return;
    }
    useRenderers();
    const std::shared_ptr<RtcMediaTrack> video = videoOf(*stream);
    // A stream without video is attached too, with no track id, so a voice call also goes through
    // the renderer.
    _remoteRenderer.attach(*stream, video ? std::optional<QString>(video->id()) : std::nullopt);
    co_await _output.apply();
}

} // namespace tazu
