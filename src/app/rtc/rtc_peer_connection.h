#pragma once

#include "app/rtc/rtc_types.h"

#include "util/completer.h"

#include <QCoroTask>
#include <QObject>

#include <map>
#include <memory>
#include <vector>

struct _GstStructure;

namespace tazu {

class RtcDataChannel;
struct IceConfig;

namespace rtc {
template<typename Owner>
struct Link;
}

// One WebRTC connection: a pipeline around webrtcbin, max-bundle, unified
// plan. Held by std::shared_ptr, so coroutines keep it across awaits.
// Signals come on the event loop, never after `close`.
class RtcPeerConnection final : public QObject, public std::enable_shared_from_this<RtcPeerConnection> {
    Q_OBJECT

public:
    // A StateError when the pipeline cannot be made.
    static std::shared_ptr<RtcPeerConnection> create(const RtcEngineOptions &options, const IceConfig &ice);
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

    [[nodiscard]] RtcSignalingState signalingState() const;
    [[nodiscard]] RtcConnectionState connectionState() const { return _connectionState; }
    [[nodiscard]] RtcIceConnectionState iceConnectionState() const { return _iceState; }
    [[nodiscard]] bool isClosed() const { return _closed; }

    // Closed connections of the process whose pipeline is still stopping.
    [[nodiscard]] static int stopping();

    // Idempotent; callable from the connection's own signal handlers.
    // Pending operations fail with the StateError "соединение закрыто".
    void close();

signals:
    void iceCandidate(const tazu::RtcIceCandidate &candidate);
    void connectionStateChanged(tazu::RtcConnectionState state);
    void iceConnectionStateChanged(tazu::RtcIceConnectionState state);
    void dataChannel(const std::shared_ptr<tazu::RtcDataChannel> &channel);

private:
    using Link = rtc::Link<RtcPeerConnection>;
    friend struct RtcPeerConnectionEvents;
    using Reply = std::shared_ptr<::_GstStructure>;

    RtcPeerConnection(void *pipeline, void *webrtc);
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
    bool _closed = false;
};

} // namespace tazu
