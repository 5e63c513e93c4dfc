#pragma once

#include "app/rtc/rtc_types.h"

#include "util/completer.h"

#include <QCoroTask>
#include <QObject>

#include <QElapsedTimer>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

struct _GstStructure;

namespace tazu {

class RtcDataChannel;
class RtcMediaStream;
class RtcMediaTrack;
class RtcSender;
struct IceConfig;

namespace rtc {
template<typename Owner>
struct Link;
class AudioOutput;
class Receiving;
} // namespace rtc

struct RtcTransceiver {
    RtcMediaKind kind;
    // None before the m-line is negotiated.
    std::optional<QString> mid;
    RtcDirection direction;
    std::shared_ptr<RtcSender> sender;
};

// One WebRTC connection: a pipeline around webrtcbin, max-bundle, unified
// plan. Held by std::shared_ptr, so coroutines keep it across awaits.
// Signals come on the event loop, never after `close`.
class RtcPeerConnection final : public QObject, public std::enable_shared_from_this<RtcPeerConnection> {
    Q_OBJECT

public:
    // A StateError when the pipeline cannot be made.
    static std::shared_ptr<RtcPeerConnection> create(const RtcEngineOptions &options, const IceConfig &ice,
                                                     std::shared_ptr<rtc::AudioOutput> output);
    ~RtcPeerConnection() override;

    QCoro::Task<RtcSessionDescription> createOffer(RtcOfferOptions options);
    QCoro::Task<RtcSessionDescription> createAnswer();
    // Offer, answer or rollback. A later local offer waits (staged) until its
    // answer comes, since the engine cannot roll an applied offer back.
    QCoro::Task<void> setLocalDescription(RtcSessionDescription description);
    QCoro::Task<void> setRemoteDescription(RtcSessionDescription description);
    // An empty candidate is skipped. A FormatError for a candidate that does
    // not read or does not name an m-line; a StateError before a remote
    // description.
    void addIceCandidate(const RtcIceCandidate &candidate);

    std::shared_ptr<RtcDataChannel> createDataChannel(const QString &label, const RtcDataChannelInit &init);

    // Send and receive, Opus 111 or VP8 96; it sends filler until a track is set.
    RtcTransceiver addTransceiver(RtcMediaKind kind);
    [[nodiscard]] std::vector<RtcTransceiver> transceivers() const;
    void setDirection(const std::shared_ptr<RtcSender> &sender, RtcDirection direction);
    // A new m-line for `track`; once the connection is set up it emits
    // `negotiationNeeded`, and the caller renegotiates.
    std::shared_ptr<RtcSender> addTrack(const std::shared_ptr<RtcMediaTrack> &track);

    // RTP counters per kind and the selected candidate pair.
    QCoro::Task<RtcStats> stats();

    [[nodiscard]] RtcSignalingState signalingState() const;
    [[nodiscard]] RtcConnectionState connectionState() const { return _connectionState; }
    [[nodiscard]] RtcIceConnectionState iceConnectionState() const { return _iceState; }
    [[nodiscard]] bool isClosed() const { return _closed; }

    // Closed connections of the process whose pipeline is still stopping.
    [[nodiscard]] static int stopping();

    // The webrtcbin element, for tests that tamper with the wire.
    [[nodiscard]] void *nativeElement() const { return _webrtc; }

    // Idempotent; callable from the connection's own signal handlers.
    // Pending operations fail with the StateError "соединение закрыто".
    void close();

signals:
    void iceCandidate(const tazu::RtcIceCandidate &candidate);
    void connectionStateChanged(tazu::RtcConnectionState state);
    void iceConnectionStateChanged(tazu::RtcIceConnectionState state);
    void dataChannel(const std::shared_ptr<tazu::RtcDataChannel> &channel);
    // A track the peer sends, once per m-line, as its description is set.
    void track(const std::shared_ptr<tazu::RtcMediaTrack> &track, const std::shared_ptr<tazu::RtcMediaStream> &stream);
    void negotiationNeeded();

private:
    using Link = rtc::Link<RtcPeerConnection>;
    friend struct RtcPeerConnectionEvents;
    using Reply = std::shared_ptr<::_GstStructure>;

    RtcPeerConnection(void *pipeline, void *webrtc, const RtcEngineOptions &options,
                      std::shared_ptr<rtc::AudioOutput> output);
    void _connectNative();
    void _requireOpen() const;
    // Emits a promise-taking action and waits for its reply on the event loop.
    QCoro::Task<Reply> _request(const char *action, void *argument);
    QCoro::Task<void> _applyDescription(const char *action, const RtcSessionDescription &description);
    QCoro::Task<RtcSessionDescription> _create(const char *action, const char *field, void *options);
    void _settle(quint64 id, Reply reply);
    void _onLocalCandidate(unsigned mline, const QString &candidate);
    void _setConnectionState(RtcConnectionState state);
    void _setIceState(RtcIceConnectionState state);
    void _onNativeConnectionState(RtcConnectionState state);
    void _onNativeIceState(RtcIceConnectionState state);
    // The states as published: the engine's, unless the watchdog heard silence.
    void _publishStates();
    [[nodiscard]] QByteArray _newSinkName() const;
    std::shared_ptr<RtcSender> _addSender(RtcMediaKind kind, const char *padName);
    void _onRemoteDescription(bool offer);
    // Whether a sender of ours is on `mline`, or will take it.
    bool _senderAt(unsigned mline, RtcMediaKind kind, std::vector<const RtcSender *> &claimed) const;
    void _announceTrack(unsigned mline, RtcMediaKind kind, const QString &mid, const QString &stream,
                        const QString &trackId);
    void _poll();
    void _heard(qint64 inboundBytes);
    void _adoptChannel(const std::shared_ptr<RtcDataChannel> &channel, bool announced);
    [[nodiscard]] bool _hasLocalDescription() const;

    void *_pipeline;
    void *_webrtc;
    std::shared_ptr<Link> _link;
    std::map<quint64, Completer<Reply>> _pending;
    quint64 _nextRequest = 0;
    std::optional<RtcSessionDescription> _stagedOffer;
    std::vector<std::weak_ptr<RtcDataChannel>> _channels;
    RtcConnectionState _connectionState = RtcConnectionState::initial;
    RtcIceConnectionState _iceState = RtcIceConnectionState::initial;
    RtcConnectionState _nativeConnection = RtcConnectionState::initial;
    RtcIceConnectionState _nativeIce = RtcIceConnectionState::initial;
    RtcTimings _timings;
    std::shared_ptr<rtc::AudioOutput> _output;
    std::shared_ptr<rtc::Receiving> _receiving;
    std::vector<std::shared_ptr<RtcSender>> _senders;
    std::map<QString, std::shared_ptr<RtcMediaTrack>> _remoteTracks;
    std::map<QString, std::shared_ptr<RtcMediaStream>> _remoteStreams;
    QList<QByteArray> _heardChannels;
    // The liveness watchdog.
    QTimer _watchdog;
    QElapsedTimer _sinceGrowth;
    qint64 _inbound = 0;
    bool _polling = false;
    bool _silent = false;
    bool _closed = false;
};

} // namespace tazu
