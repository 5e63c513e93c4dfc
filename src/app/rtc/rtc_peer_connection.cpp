/*
 * Runs one WebRTC peer connection on a GStreamer webrtcbin element inside its own pipeline. Native
 * signals arrive on GStreamer threads, where static handlers copy what they need and post it
 * through a shared link to the event loop; the connection's own state is worked on there. Engine
 * actions go out as promises, each matched by a number to a coroutine waiting in the pending map.
 * Two things are layered over the engine: an offer for renegotiation is held back until its answer
 * arrives, and a connected link that receives no media for too long is reported as disconnected.
 * Closing is final: it fails waiting requests, detaches senders and channels, and hands the
 * pipeline over to be stopped.
 */
#include "app/rtc/rtc_peer_connection.h"

#include "app/rtc/ice_servers.h"
#include "app/rtc/rtc_audio_output.h"
#include "app/rtc/rtc_data_channel.h"
#include "app/rtc/rtc_frame_feed.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_receiving.h"
#include "app/rtc/rtc_sdp.h"
#include "app/rtc/rtc_sender.h"
#include "app/rtc/rtc_stats.h"
#include "util/detached.h"
#include "util/error.h"

#include <QRandomGenerator>

#include <atomic>

namespace tazu {

using rtc::Link;
using rtc::linkOf;
using rtc::post;

namespace {

const QString kClosed = QStringLiteral("соединение закрыто");
const QString kNotStarted = QStringLiteral("Соединение не запускается");
// Serves three cases: a promise that ended without a reply, a refusal that carries no text, and a
// reply that lacks the expected description.
const QString kInterrupted = QStringLiteral("Операция соединения прервана");
const QString kNothingToRollBack = QStringLiteral("Нет предложения, которое можно отменить");
const QString kNoRemote = QStringLiteral("Описание собеседника ещё не получено");
const QString kNoMline = QStringLiteral("Кандидат ICE не указывает строку m= описания");
const QString kBadType = QStringLiteral("Неизвестный вид описания сеанса");
const QString kNoRemoteRollback = QStringLiteral("Описание собеседника не откатывается");
const QString kOwnOfferPending = QStringLiteral("Своё предложение ещё ждёт ответа");
const QString kNoMediaLine = QStringLiteral("Строка m= для медиа не создаётся");
const QString kForeignSender = QStringLiteral("Отправитель другого соединения");

GstElement *element(void *pointer) {
    return static_cast<GstElement *>(pointer);
}

// Travels with a promise as its user data. It holds the link instead of the connection, so a late
// answer neither keeps the connection alive nor reaches through a dangling pointer.
struct Ticket {
    std::shared_ptr<Link<RtcPeerConnection>> link;
    quint64 id;
};

// Matches the lower-case type names exactly, so "Offer" is refused with a FormatError. Both
// description setters call this before they change anything.
GstWebRTCSDPType sdpTypeOf(const QString &type) {
    if (type == QLatin1String("offer")) {
        return GST_WEBRTC_SDP_TYPE_OFFER;
    }
    if (type == QLatin1String("answer")) {
        return GST_WEBRTC_SDP_TYPE_ANSWER;
    }
    if (type == QLatin1String("pranswer")) {
        return GST_WEBRTC_SDP_TYPE_PRANSWER;
    }
    if (type == QLatin1String("rollback")) {
        return GST_WEBRTC_SDP_TYPE_ROLLBACK;
    }
    throw FormatError(kBadType);
}

// A refusal of the engine, with its own text.
void throwIfRefused(const GstStructure *reply) {
    // A reply without an "error" field of type GError counts as success, and so does a null reply
    // here; _request rejects null before it calls this.
    if (reply == nullptr || !gst_structure_has_field_typed(reply, "error", G_TYPE_ERROR)) {
        return;
    }
    GError *error = nullptr;
    // The structure hands out its own copy of the error, so the text is taken first and the copy
    // freed before throwing.
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    const QString text = error != nullptr ? QString::fromUtf8(error->message) : kInterrupted;
    g_clear_error(&error);
    throw StateError(text);
}

// Reads a description property and returns an independent copy of its SDP, or null when the
// property is unset. The property getter gives us a boxed copy, which the Description wrapper
// frees on return; that is why the message inside is copied once more.
rtc::SdpMessage descriptionSdp(GstElement *webrtc, const char *property) {
    GstWebRTCSessionDescription *raw = nullptr;
    g_object_get(webrtc, property, &raw, nullptr);
    rtc::Description description(raw);
    if (!description) {
        return nullptr;
    }
    GstSDPMessage *copy = nullptr;
    gst_sdp_message_copy(description->sdp, &copy);
    return rtc::SdpMessage(copy);
}

template<typename State>
State enumProperty(GstElement *webrtc, const char *property) {
    // GObject writes an enum property through a pointer to int, so the value is read as gint and
    // cast afterwards.
    gint value = 0;
    g_object_get(webrtc, property, &value, nullptr);
    return static_cast<State>(value);
}

RtcConnectionState connectionStateOf(GstWebRTCPeerConnectionState state) {
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return RtcConnectionState::initial;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return RtcConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return RtcConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return RtcConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return RtcConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return RtcConnectionState::closed;
    }
    // Reached only for a value outside the enumerators above. The switch has no default label, so
    // a compiler can still warn about an unhandled one.
    return RtcConnectionState::failed;
}

RtcIceConnectionState iceStateOf(GstWebRTCICEConnectionState state) {
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return RtcIceConnectionState::initial;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return RtcIceConnectionState::checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return RtcIceConnectionState::connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return RtcIceConnectionState::completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return RtcIceConnectionState::failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return RtcIceConnectionState::disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return RtcIceConnectionState::closed;
    }
    return RtcIceConnectionState::failed;
}

RtcSignalingState signalingStateOf(GstWebRTCSignalingState state) {
    switch (state) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE: return RtcSignalingState::stable;
    case GST_WEBRTC_SIGNALING_STATE_CLOSED: return RtcSignalingState::closed;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER: return RtcSignalingState::haveLocalOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER: return RtcSignalingState::haveRemoteOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER: return RtcSignalingState::haveLocalPranswer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER: return RtcSignalingState::haveRemotePranswer;
    }
    // An unknown value reads as closed here, whereas the two mappings above fall back to failed.
    return RtcSignalingState::closed;
}

} // namespace

// The native handlers, on GStreamer threads: each queues its event to the
// event loop.
struct RtcPeerConnectionEvents {
    // Runs when the promise is replied to, interrupted or expired, so the wait below returns at
    // once. A null Reply tells _request that there was no answer.
    static void promise(GstPromise *promise, gpointer data) {
        const auto *ticket = static_cast<Ticket *>(data);
        rtc::Reply reply;
        if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
            const GstStructure *answer = gst_promise_get_reply(promise);
            // The reply belongs to the promise and is copied to outlive it. Actions that answer
            // without data get an empty structure, since a null one would be taken for an
            // interruption.
            reply = rtc::Reply(answer != nullptr ? gst_structure_copy(answer) : gst_structure_new_empty("reply"),
                               rtc::StructureFree());
        }
        post(ticket->link, [id = ticket->id, reply](RtcPeerConnection &pc) { pc._settle(id, reply); });
    }

    static void candidate(GstElement *, guint mline, gchar *candidate, gpointer data) {
        // The candidate string belongs to the signal emission, so it is turned into a QString
        // before the event is queued.
        post(linkOf<RtcPeerConnection>(data), [mline, text = QString::fromUtf8(candidate)](RtcPeerConnection &pc) {
            pc._onLocalCandidate(mline, text);
        });
    }

    static void connectionState(GstElement *webrtc, GParamSpec *, gpointer data) {
        // The state is read now, on the notifying thread, and carried by value: each queued event
        // reports the state seen at its own notification.
        const auto state =
            connectionStateOf(enumProperty<GstWebRTCPeerConnectionState>(webrtc, "connection-state"));
        post(linkOf<RtcPeerConnection>(data), [state](RtcPeerConnection &pc) { pc._onNativeConnectionState(state); });
    }

    static void iceState(GstElement *webrtc, GParamSpec *, gpointer data) {
        const auto state = iceStateOf(enumProperty<GstWebRTCICEConnectionState>(webrtc, "ice-connection-state"));
        post(linkOf<RtcPeerConnection>(data), [state](RtcPeerConnection &pc) { pc._onNativeIceState(state); });
    }

    static void dataChannel(GstElement *, GstWebRTCDataChannel *native, gpointer data) {
        // Checked before listening, so no handlers are attached to a channel whose connection has
        // already closed.
        if (linkOf<RtcPeerConnection>(data)->closed) {
            return;
        }
        // Listened to here, before anything of it can happen unheard.
        auto link = RtcDataChannel::_listen(native);
        // The signal only lends the channel. This reference keeps it alive until the queued call
        // has run or has been dropped.
        std::shared_ptr<GstWebRTCDataChannel> held(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(native)), gst_object_unref);
        post(linkOf<RtcPeerConnection>(data), [held, link](RtcPeerConnection &pc) {
            pc._adoptChannel(RtcDataChannel::_wrap(held.get(), link), true);
        });
    }
};

// Builds and configures the element, wraps it in a connection, connects the signals and only then
// starts the pipeline. Throws StateError if the element is unavailable or the pipeline refuses to
// play.
std::shared_ptr<RtcPeerConnection> RtcPeerConnection::create(const RtcEngineOptions &options, const IceConfig &ice,
                                                             std::shared_ptr<rtc::AudioOutput> output) {
    GstElement *webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (webrtc == nullptr) {
        throw StateError(kNotStarted);
    }
    // A new pipeline has a floating reference. Sinking it gives us a real one to hold, while the
    // element added below is owned by the pipeline.
    GstElement *pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    gst_bin_add(GST_BIN(pipeline), webrtc);
    // Max-bundle carries all media and data over a single transport, so the peer has to tell the
    // streams apart by other means, such as the SSRC set in _addSender.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (!ice.stunServer.isEmpty()) {
        g_object_set(webrtc, "stun-server", ice.stunServer.toUtf8().constData(), nullptr);
    }
    for (const QString &turn : ice.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
    }
    GObject *iceAgent = nullptr;
    g_object_get(webrtc, "ice-agent", &iceAgent, nullptr);
    // No UPnP: it would open ports on the user's router and run a web server
    // per connection; the relay list covers what direct routes cannot.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(iceAgent), "agent") != nullptr) {
        GObject *agent = nullptr;
        g_object_get(iceAgent, "agent", &agent, nullptr);
        // Both properties are looked up before use because they depend on the ICE implementation;
        // GObject would log a warning for a property that does not exist.
        if (agent != nullptr && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp") != nullptr) {
            g_object_set(agent, "upnp", FALSE, nullptr);
        }
        g_clear_object(&agent);
    }
    for (const QString &address : options.localAddresses) {
        gboolean added = FALSE;
        g_signal_emit_by_name(iceAgent, "add-local-ip-address", address.toUtf8().constData(), &added);
    }
    g_clear_object(&iceAgent);
    std::shared_ptr<RtcPeerConnection> pc(new RtcPeerConnection(pipeline, webrtc, options, std::move(output)));
    // The owner can be set only once a shared_ptr exists, so not in the constructor. It comes
    // before the signals are connected, so that events find their connection.
    pc->_link->owner = pc;
    pc->_link->started = true;
    // Has to precede PLAYING, or signals raised while the pipeline starts would be missed.
    pc->_connectNative();
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // Closes explicitly so that the half-started pipeline goes through the same teardown as a
        // running one.
        pc->close();
        throw StateError(kNotStarted);
    }
    return pc;
}

RtcPeerConnection::RtcPeerConnection(void *pipeline, void *webrtc, const RtcEngineOptions &options,
                                     std::shared_ptr<rtc::AudioOutput> output)
    : _pipeline(pipeline), _webrtc(webrtc), _link(std::make_shared<Link>()), _timings(options.timings),
      _output(std::move(output)), _receiving(std::make_shared<rtc::Receiving>()) {
    // Only the interval is set here. The timer starts with the first sender, so a connection that
    // carries nothing but data channels is not watched for silence.
    _watchdog.setInterval(_timings.statsPollMs);
    connect(&_watchdog, &QTimer::timeout, this, &RtcPeerConnection::_poll);
}

RtcPeerConnection::~RtcPeerConnection() {
    // No request can still be waiting here: each coroutine that awaits _request holds a shared
    // pointer to the connection until it ends.
    close();
}

void RtcPeerConnection::_connectNative() {
    // The handlers receive this holder as user data, never the connection itself, because they may
    // run on other threads while it is being closed or destroyed.
    auto *holder = rtc::attachLink(_webrtc, _link);
    g_signal_connect(_webrtc, "on-ice-candidate", G_CALLBACK(RtcPeerConnectionEvents::candidate), holder);
    g_signal_connect(_webrtc, "notify::connection-state", G_CALLBACK(RtcPeerConnectionEvents::connectionState),
                     holder);
    g_signal_connect(_webrtc, "notify::ice-connection-state", G_CALLBACK(RtcPeerConnectionEvents::iceState),
                     holder);
    g_signal_connect(_webrtc, "on-data-channel", G_CALLBACK(RtcPeerConnectionEvents::dataChannel), holder);
    rtc::Receiving::listen(element(_webrtc), _receiving);
}

void RtcPeerConnection::_requireOpen() const {
    if (_closed) {
        throw StateError(kClosed);
    }
}

// Sends an action to the engine and suspends until _settle or close() completes the entry. Throws
// StateError when the connection is closed, the promise ends unanswered or the engine refuses. The
// argument must stay alive until the task is done, so callers keep it in their own coroutine
// frame.
QCoro::Task<RtcPeerConnection::Reply> RtcPeerConnection::_request(const char *action, void *argument) {
    _requireOpen();
    const quint64 id = ++_nextRequest;
    Completer<Reply> done;
    // Registered before the signal is emitted. The map needs no lock even if the engine replies
    // immediately on its own thread, because the reply is queued to the event loop.
    _pending.emplace(id, done);
    GstPromise *promise =
        gst_promise_new_with_change_func(RtcPeerConnectionEvents::promise, new Ticket{_link, id},
                                         [](gpointer data) { delete static_cast<Ticket *>(data); });
    g_signal_emit_by_name(_webrtc, action, argument, promise);
    // Drops only our reference. The ticket is deleted by the promise's notify function, along with
    // the promise.
    gst_promise_unref(promise);
    Reply reply = co_await done;
    if (!reply) {
        throw StateError(kInterrupted);
    }
    throwIfRefused(reply.get());
    co_return reply;
}

void RtcPeerConnection::_settle(quint64 id, Reply reply) {
    const auto it = _pending.find(id);
    // Nobody is waiting under this number any more, for example because close() has already failed
    // the request.
    if (it == _pending.end()) {
        return;
    }
    // The entry is copied out and erased before completion, since completing may resume code that
    // changes the map and would invalidate the iterator.
    Completer<Reply> done = it->second;
    _pending.erase(it);
    done.complete(std::move(reply));
}

// Shared by createOffer and createAnswer. The field name does double duty: it selects the
// description in the reply and becomes the type of the result, "offer" or "answer".
QCoro::Task<RtcSessionDescription> RtcPeerConnection::_create(const char *action, const char *field, void *options) {
    auto self = shared_from_this();
    const Reply reply = co_await _request(action, options);
    const GValue *value = gst_structure_get_value(reply.get(), field);
    // The boxed value is only borrowed from the reply, so its text is produced while the reply is
    // still held in this frame.
    const auto *description =
        value != nullptr ? static_cast<const GstWebRTCSessionDescription *>(g_value_get_boxed(value)) : nullptr;
    if (description == nullptr) {
        throw StateError(kInterrupted);
    }
    RtcSessionDescription result{QString::fromLatin1(field), rtc::sdpText(*description->sdp)};
    co_return result;
}

QCoro::Task<RtcSessionDescription> RtcPeerConnection::createOffer(RtcOfferOptions options) {
    // The engine ignores an ICE restart: a restart is then a plain renegotiation.
    GstStructure *native = gst_structure_new("offer-options", "ice-restart", G_TYPE_BOOLEAN,
                                             options.iceRestart ? TRUE : FALSE, nullptr);
    // Owned by the coroutine frame, so the options outlive the suspension and are freed on an
    // exception too.
    std::unique_ptr<GstStructure, rtc::StructureFree> owned(native);
    co_return co_await _create("create-offer", "offer", native);
}

QCoro::Task<RtcSessionDescription> RtcPeerConnection::createAnswer() {
    co_return co_await _create("create-answer", "answer", nullptr);
}

// Takes the description by reference across a suspension, so callers must keep it alive until the
// task ends. Both setters pass an object from their own coroutine frame.
QCoro::Task<void> RtcPeerConnection::_applyDescription(const char *action, const RtcSessionDescription &description) {
    auto self = shared_from_this();
    const GstWebRTCSDPType type = sdpTypeOf(description.type);
    rtc::SdpMessage sdp = rtc::parseSdp(description.sdp);
    // The new native description takes over the SDP message, hence the release. It then stays in
    // this frame while the engine works on it.
    rtc::Description native(gst_webrtc_session_description_new(type, sdp.release()));
    co_await _request(action, native.get());
}

// Looks at the current description, not the pending one, so it turns true only after a first offer
// and answer have completed. A first offer still waiting for its answer does not count.
bool RtcPeerConnection::_hasLocalDescription() const {
    return descriptionSdp(element(_webrtc), "current-local-description") != nullptr;
}

// Hands a description to the engine, except in two cases settled locally: a rollback drops the
// staged offer, and an offer for renegotiation is staged. An offer the engine already holds, such
// as the very first, cannot be rolled back here and gives StateError.
QCoro::Task<void> RtcPeerConnection::setLocalDescription(RtcSessionDescription description) {
    auto self = shared_from_this();
    _requireOpen();
    const GstWebRTCSDPType type = sdpTypeOf(description.type);
    if (type == GST_WEBRTC_SDP_TYPE_ROLLBACK) {
        if (!_stagedOffer) {
            throw StateError(kNothingToRollBack);
        }
        _stagedOffer.reset();
        co_return;
    }
    const auto engineState = enumProperty<GstWebRTCSignalingState>(element(_webrtc), "signaling-state");
    if (type == GST_WEBRTC_SDP_TYPE_OFFER && engineState == GST_WEBRTC_SIGNALING_STATE_STABLE &&
        _hasLocalDescription()) {
        // A renegotiation: held back until its answer, so that glare can
        // still drop it.
        (void)rtc::parseSdp(description.sdp);
        // Setting another offer while one is staged replaces it, because the engine itself is
        // still stable.
        _stagedOffer = description;
        co_return;
    }
    co_await _applyDescription("set-local-description", description);
}

// Remote offers are refused while our own offer is staged; to accept one, the caller first sets a
// local "rollback". An answer releases the staged offer to the engine, local description first and
// then the answer.
QCoro::Task<void> RtcPeerConnection::setRemoteDescription(RtcSessionDescription description) {
    auto self = shared_from_this();
    _requireOpen();
    const GstWebRTCSDPType type = sdpTypeOf(description.type);
    if (type == GST_WEBRTC_SDP_TYPE_ROLLBACK) {
        throw StateError(kNoRemoteRollback);
    }
    (void)rtc::parseSdp(description.sdp);
    if (type == GST_WEBRTC_SDP_TYPE_OFFER && _stagedOffer) {
        throw StateError(kOwnOfferPending);
    }
    if (type == GST_WEBRTC_SDP_TYPE_ANSWER && _stagedOffer) {
        // Copied to the frame because the member is cleared before the suspension. From then on
        // signalingState() reports what the engine says.
        const RtcSessionDescription offer = *_stagedOffer;
        _stagedOffer.reset();
        co_await _applyDescription("set-local-description", offer);
    }
    co_await _applyDescription("set-remote-description", description);
    // The connection may have been closed while the engine was working, and then no tracks are to
    // be announced.
    if (!_closed) {
        _onRemoteDescription(type == GST_WEBRTC_SDP_TYPE_OFFER);
    }
}

void RtcPeerConnection::addIceCandidate(const RtcIceCandidate &candidate) {
    _requireOpen();
    // An empty candidate marks the end of candidates; it is accepted without being passed on.
    if (candidate.candidate.isEmpty()) {
        return;
    }
    const rtc::SdpMessage remote = descriptionSdp(element(_webrtc), "remote-description");
    if (!remote) {
        throw StateError(kNoRemote);
    }
    std::optional<guint> index;
    // An index, when given, wins over the mid, and an out-of-range one does not fall back to it.
    // With two m-lines, index 2 ends in a FormatError even if the mid would match.
    if (candidate.sdpMLineIndex) {
        if (*candidate.sdpMLineIndex >= 0 &&
            static_cast<guint>(*candidate.sdpMLineIndex) < gst_sdp_message_medias_len(remote.get())) {
            index = static_cast<guint>(*candidate.sdpMLineIndex);
        }
    } else if (candidate.sdpMid) {
        index = rtc::indexOfMid(*remote, *candidate.sdpMid);
    }
    if (!index) {
        throw FormatError(kNoMline);
    }
    rtc::checkCandidate(candidate.candidate);
    g_signal_emit_by_name(_webrtc, "add-ice-candidate", *index, candidate.candidate.toUtf8().constData());
}

std::shared_ptr<RtcDataChannel> RtcPeerConnection::createDataChannel(const QString &label,
                                                                      const RtcDataChannelInit &init) {
    _requireOpen();
    GstStructure *options = gst_structure_new("data-channel-options", "ordered", G_TYPE_BOOLEAN,
                                              init.ordered ? TRUE : FALSE, "negotiated", G_TYPE_BOOLEAN,
                                              init.negotiated ? TRUE : FALSE, nullptr);
    // Frees the options on every path. The plain pointer stays valid for the optional fields set
    // below.
    std::unique_ptr<GstStructure, rtc::StructureFree> owned(options);
    if (init.maxPacketLifeTime) {
        gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    }
    if (init.maxRetransmits) {
        gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    }
    if (!init.protocol.isEmpty()) {
        gst_structure_set(options, "protocol", G_TYPE_STRING, init.protocol.toUtf8().constData(), nullptr);
    }
    // A stream id binds only a negotiated channel; otherwise the DTLS role picks it.
    if (init.id && init.negotiated) {
        gst_structure_set(options, "id", G_TYPE_INT, *init.id, nullptr);
    }
    GstWebRTCDataChannel *native = nullptr;
    g_signal_emit_by_name(_webrtc, "create-data-channel", label.toUtf8().constData(), options, &native);
    if (native == nullptr) {
        throw StateError(QStringLiteral("Канал данных «%1» не создаётся").arg(label));
    }
    auto channel = RtcDataChannel::_wrap(native, RtcDataChannel::_listen(native));
    // Releases the reference returned by the signal, now that the wrapper has been made.
    g_object_unref(native);
    _adoptChannel(channel, false);
    return channel;
}

// Channels are held weakly, so their users decide how long they live; the list exists for close()
// to detach the survivors. Expired entries are swept out at each addition.
void RtcPeerConnection::_adoptChannel(const std::shared_ptr<RtcDataChannel> &channel, bool announced) {
    std::erase_if(_channels, [](const std::weak_ptr<RtcDataChannel> &weak) { return weak.expired(); });
    _channels.push_back(channel);
    if (announced) {
        // A channel opened by the peer is announced before it is started, so that handlers can
        // connect to it first.
        emit dataChannel(channel);
    }
    channel->_start();
}

int RtcPeerConnection::stopping() {
    return rtc::stoppingPipelines();
}

RtcSignalingState RtcPeerConnection::signalingState() const {
    // Answered from the flag, since the element must not be touched after close() has given the
    // pipeline away.
    if (_closed) {
        return RtcSignalingState::closed;
    }
    // The engine still says stable while an offer is staged, but to the caller that offer is
    // already set.
    if (_stagedOffer) {
        return RtcSignalingState::haveLocalOffer;
    }
    return signalingStateOf(enumProperty<GstWebRTCSignalingState>(element(_webrtc), "signaling-state"));
}

void RtcPeerConnection::_onLocalCandidate(unsigned mline, const QString &candidate) {
    const rtc::SdpMessage local = descriptionSdp(element(_webrtc), "local-description");
    // The engine gives only the m-line index. The mid is looked up in the local description and
    // left empty if there is none.
    const std::optional<QString> mid = local ? rtc::midAt(*local, mline) : std::nullopt;
    emit iceCandidate(RtcIceCandidate{candidate, mid, static_cast<int>(mline)});
}

void RtcPeerConnection::_onNativeConnectionState(RtcConnectionState state) {
    if (state == RtcConnectionState::connected && _nativeConnection != RtcConnectionState::connected) {
        // Silence counts from the moment the link is up.
        _sinceGrowth.start();
        _silent = false;
    }
    _nativeConnection = state;
    _publishStates();
}

void RtcPeerConnection::_onNativeIceState(RtcIceConnectionState state) {
    _nativeIce = state;
    _publishStates();
}

// Merges the engine's states with our own silence check. Silence overrides only a connected link:
// if the engine says failed, failed is published. The setters below drop repeats, so calling this
// without a change emits nothing.
void RtcPeerConnection::_publishStates() {
    const bool lost = _silent && _nativeConnection == RtcConnectionState::connected;
    _setIceState(lost ? RtcIceConnectionState::disconnected : _nativeIce);
    _setConnectionState(lost ? RtcConnectionState::disconnected : _nativeConnection);
}

void RtcPeerConnection::_poll() {
    // At most one stats request runs at a time, so a slow reply makes later ticks pass without
    // piling up.
    if (_polling || _closed) {
        return;
    }
    _polling = true;
    // The connection is passed as a parameter, not captured: coroutine parameters are copied into
    // the frame, while captures would die with the temporary lambda.
    startDetached(
        [](std::shared_ptr<RtcPeerConnection> self) -> QCoro::Task<void> {
            RtcStats now;
            try {
                now = co_await self->stats();
            } catch (const StateError &) {
                // Closed meanwhile: nothing left to watch.
                co_return;
            }
            self->_polling = false;
            self->_heard(now.audio.bytesIn + now.video.bytesIn);
        }(shared_from_this()),
        QStringLiteral("RTC stats"));
}

// Takes the running total of received audio and video bytes. Totals of 4000, 9000 and 9000 restart
// the clock twice; the third leaves it running, and once silenceMs has passed since the second,
// the link is marked silent. The next growth clears the mark.
void RtcPeerConnection::_heard(qint64 inboundBytes) {
    if (_closed) {
        return;
    }
    if (inboundBytes > _inbound) {
        _inbound = inboundBytes;
        _sinceGrowth.start();
        if (_silent) {
            _silent = false;
            _publishStates();
        }
    } else if (!_silent && _nativeConnection == RtcConnectionState::connected && _sinceGrowth.isValid() &&
               _sinceGrowth.elapsed() >= _timings.silenceMs) {
        _silent = true;
        _publishStates();
    }
}

QCoro::Task<RtcStats> RtcPeerConnection::stats() {
    auto self = shared_from_this();
    const Reply reply = co_await _request("get-stats", nullptr);
    co_return rtc::statsOf(reply.get());
}

// Picks the smallest number above both the m-line count and the existing pads. With two m-lines
// and the pads sink_0 and sink_2, the count gives 2, the pads raise it to 3, and the name is
// sink_3.
QByteArray RtcPeerConnection::_newSinkName() const {
    // The element counts only the pads it named itself, so after a pad
    // named for an offered m-line it would hand out a taken name and the
    // new pad would never join it. A sender added between negotiations is
    // named for the next m-line: the one its offer appends.
    guint next = 0;
    for (const char *property : {"current-local-description", "current-remote-description"}) {
        if (const rtc::SdpMessage sdp = descriptionSdp(element(_webrtc), property)) {
            next = std::max(next, gst_sdp_message_medias_len(sdp.get()));
        }
    }
    GstElement *bin = element(_webrtc);
    // The pad list may change on other threads, so it is walked under the object lock, and names
    // are copied before it is released.
    GST_OBJECT_LOCK(bin);
    for (const GList *item = GST_ELEMENT_CAST(bin)->sinkpads; item != nullptr; item = item->next) {
        const QByteArray name(GST_OBJECT_NAME(item->data));
        bool numbered = false;
        const uint serial = name.mid(5).toUInt(&numbered);
        if (name.startsWith("sink_") && numbered) {
            next = std::max(next, serial + 1);
        }
    }
    GST_OBJECT_UNLOCK(bin);
    return "sink_" + QByteArray::number(next);
}

// Requests a pad, builds a sender on it and sets up its transceiver. The pad name is either the
// template "sink_%u" or a fixed name for an offered m-line, which is used as given.
std::shared_ptr<RtcSender> RtcPeerConnection::_addSender(RtcMediaKind kind, const char *padName) {
    _requireOpen();
    // While an offer is pending, a new sender takes an offered m-line of its
    // kind instead, which only the element's own naming finds.
    const bool renegotiating =
        _hasLocalDescription() &&
        enumProperty<GstWebRTCSignalingState>(element(_webrtc), "signaling-state") == GST_WEBRTC_SIGNALING_STATE_STABLE;
    const QByteArray name = qstrcmp(padName, "sink_%u") == 0 && renegotiating ? _newSinkName() : QByteArray(padName);
    GstPad *pad = gst_element_request_pad_simple(element(_webrtc), name.constData());
    if (pad == nullptr) {
        throw StateError(kNoMediaLine);
    }
    // Known before the first frame is encoded, so that every offer names it:
    // the peer routes the bundle's streams by it.
    const quint32 ssrc = QRandomGenerator::global()->generate();
    std::shared_ptr<RtcSender> sender;
    try {
        sender.reset(new RtcSender(kind, element(_pipeline), pad, ssrc));
    } catch (...) {
        // The requested pad comes with a reference of ours, to be dropped here on failure or below
        // once the transceiver has been read.
        gst_object_unref(pad);
        throw;
    }
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    gst_object_unref(pad);
    if (transceiver == nullptr) {
        // The bin stays in the pipeline, which takes it down at close.
        throw StateError(kNoMediaLine);
    }
    sender->_transceiver = transceiver;
    _senders.push_back(sender);
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
    GstCaps *caps = rtc::codecCaps(kind);
    gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, static_cast<guint>(ssrc), nullptr);
    g_object_set(transceiver, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
    // From the first sender on there may be media to wait for, so polling begins here.
    if (!_watchdog.isActive()) {
        _watchdog.start();
    }
    return sender;
}

RtcTransceiver RtcPeerConnection::addTransceiver(RtcMediaKind kind) {
    auto sender = _addSender(kind, "sink_%u");
    return RtcTransceiver{kind, std::nullopt, RtcDirection::sendrecv, sender};
}

std::shared_ptr<RtcSender> RtcPeerConnection::addTrack(const std::shared_ptr<RtcMediaTrack> &track) {
    auto sender = _addSender(track->kind(), "sink_%u");
    sender->replaceTrack(track);
    // Before the first negotiation the caller makes the offer anyway, so the signal is raised only
    // when the track needs a new round.
    if (_hasLocalDescription()) {
        emit negotiationNeeded();
    }
    return sender;
}

std::vector<RtcTransceiver> RtcPeerConnection::transceivers() const {
    std::vector<RtcTransceiver> result;
    for (const auto &sender : _senders) {
        RtcTransceiver info{sender->kind(), std::nullopt, RtcDirection::sendrecv, sender};
        gchar *mid = nullptr;
        GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
        g_object_get(sender->_transceiver, "mid", &mid, "direction", &direction, nullptr);
        // The mid is unset until negotiation has assigned one, and is then reported as absent.
        if (mid != nullptr) {
            info.mid = QString::fromUtf8(mid);
        }
        g_free(mid);
        info.direction = rtc::directionOf(direction);
        result.push_back(info);
    }
    return result;
}

void RtcPeerConnection::setDirection(const std::shared_ptr<RtcSender> &sender, RtcDirection direction) {
    _requireOpen();
    // Compares pointers, so a null sender or one already let go by close() is refused in the same
    // way as a foreign one.
    const bool ours = std::any_of(_senders.begin(), _senders.end(), [&](const auto &own) { return own == sender; });
    if (!ours) {
        throw StateError(kForeignSender);
    }
    g_object_set(sender->_transceiver, "direction", rtc::nativeDirection(direction), nullptr);
}

void RtcPeerConnection::_onRemoteDescription(bool offer) {
    const rtc::SdpMessage remote = descriptionSdp(element(_webrtc), "remote-description");
    if (!remote) {
        return;
    }
    // Senders already spoken for in this pass, so that two offered m-lines of one kind do not
    // count on the same one. The raw pointers stay valid because _senders owns the objects while
    // the loop runs.
    std::vector<const RtcSender *> claimed;
    // A track handler may close the connection.
    for (guint i = 0; i < gst_sdp_message_medias_len(remote.get()) && !_closed; ++i) {
        const GstSDPMedia *media = gst_sdp_message_get_media(remote.get(), i);
        const std::optional<RtcMediaKind> kind = rtc::carriedKind(*media);
        if (!kind) {
            continue;
        }
        if (offer && !_senderAt(i, *kind, claimed)) {
            // Adopted: our answer sends back on it, filler until a track is set.
            const QByteArray name = "sink_" + QByteArray::number(i);
            // A pad of this name may exist without a matching sender. It cannot be requested
            // twice, so the m-line is then left as it is.
            GstPad *taken = gst_element_get_static_pad(element(_webrtc), name.constData());
            if (taken == nullptr) {
                claimed.push_back(_addSender(*kind, name.constData()).get());
            } else {
                gst_object_unref(taken);
            }
        }
        const std::optional<QString> mid = rtc::midAt(*remote, i);
        // Known mids are skipped, so a renegotiation does not announce the same track again.
        if (mid && rtc::peerSends(*media) && !_remoteTracks.contains(*mid)) {
            const auto [stream, trackId] = rtc::msidOf(*media, *mid);
            _announceTrack(i, *kind, *mid, stream, trackId);
        }
    }
}

// Says whether an m-line already has a sender, or will get one. The second case also records the
// choice in claimed, so the call is not a pure query.
bool RtcPeerConnection::_senderAt(unsigned mline, RtcMediaKind kind, std::vector<const RtcSender *> &claimed) const {
    for (const auto &sender : _senders) {
        // G_MAXUINT is what the transceiver reports while it has no m-line. All placed senders are
        // checked before any unplaced one is claimed.
        guint index = G_MAXUINT;
        g_object_get(sender->_transceiver, "mlineindex", &index, nullptr);
        if (index == mline) {
            return true;
        }
    }
    // A sender not yet on an m-line takes the first offered one of its kind
    // as the answer is made.
    for (const auto &sender : _senders) {
        guint index = G_MAXUINT;
        g_object_get(sender->_transceiver, "mlineindex", &index, nullptr);
        if (index == G_MAXUINT && sender->kind() == kind && std::ranges::find(claimed, sender.get()) == claimed.end()) {
            claimed.push_back(sender.get());
            return true;
        }
    }
    return false;
}

void RtcPeerConnection::_announceTrack(unsigned mline, RtcMediaKind kind, const QString &mid, const QString &stream,
                                       const QString &trackId) {
    auto track = RtcMediaTrack::makeRemote(kind, trackId);
    rtc::Receiving::Route route{kind, track->frames(), {}};
    if (kind == RtcMediaKind::audio) {
        // Only audio needs an input of the shared output, so the output must be non-null when the
        // peer sends audio. The name is remembered for close() to remove it.
        route.channel = _output->addInput();
        _heardChannels.append(route.channel);
    }
    // Routed before the signal below, so frames have somewhere to go while handlers are still
    // connecting.
    _receiving->route(mline, route);
    _remoteTracks.emplace(mid, track);
    // Tracks that name the same stream share one RtcMediaStream, and a new track joins it before
    // being announced.
    auto &labelled = _remoteStreams[stream];
    if (!labelled) {
        labelled = std::make_shared<RtcMediaStream>(stream);
    }
    labelled->add(track);
    // A handler may call close(), which clears the map and leaves the reference dangling, so the
    // signal gets its own shared pointer.
    const auto held = labelled;
    emit this->track(track, held);
}

void RtcPeerConnection::_setConnectionState(RtcConnectionState state) {
    if (state != _connectionState) {
        _connectionState = state;
        emit connectionStateChanged(state);
    }
}

void RtcPeerConnection::_setIceState(RtcIceConnectionState state) {
    if (state != _iceState) {
        _iceState = state;
        emit iceConnectionStateChanged(state);
    }
}

// Safe to call repeatedly: the flag is set first, so a nested call from a handler returns at once.
// It emits no state change of its own.
void RtcPeerConnection::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    // Native handlers look at the link, not at _closed, so it is marked before anything is taken
    // apart.
    _link->closed = true;
    _watchdog.stop();
    _receiving->close();
    for (const auto &[mid, track] : _remoteTracks) {
        track->stop();
    }
    _remoteTracks.clear();
    _remoteStreams.clear();
    // Exchanging empties the member before the loop, so code reached from inside it finds no
    // half-removed entries; the senders below are treated the same way.
    for (const QByteArray &channel : std::exchange(_heardChannels, {})) {
        _output->removeInput(channel);
    }
    for (const auto &sender : std::exchange(_senders, {})) {
        sender->_detach();
    }
    _stagedOffer.reset();
    for (const auto &weak : _channels) {
        if (auto channel = weak.lock()) {
            channel->_detach();
        }
    }
    _channels.clear();
    // Moved out first, because failing a request may resume its coroutine, which must not meet the
    // map in the middle of the loop.
    auto pending = std::move(_pending);
    _pending.clear();
    for (auto &[id, done] : pending) {
        done.fail(std::make_exception_ptr(StateError(kClosed)));
    }
    // The connection blocks its inputs until they are negotiated; a sender
    // caught there holds its source's thread, which stopping would wait for.
    rtc::stopPipeline(element(_pipeline), element(_webrtc));
}

} // namespace tazu
