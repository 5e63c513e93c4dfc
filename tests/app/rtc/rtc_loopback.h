#pragma once

#include "app/p2p/transfer_channels.h"
#include "app/rtc/rtc_data_channel.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/rtc/rtc_video_renderer.h"

#include "fixtures/signal_checks/signal_checks.h"
#include "rtp_drop.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tazu::test {

// Descriptions and candidates as signals carry them.
[[nodiscard]] Json descriptionJson(const RtcSessionDescription &description);
[[nodiscard]] RtcSessionDescription descriptionOf(const Json &json);
[[nodiscard]] Json candidateJson(const RtcIceCandidate &candidate);
[[nodiscard]] RtcIceCandidate candidateOf(const Json &json);

// ICE on 127.0.0.1 only, received audio to an appsink an `AudioTap`
// reads, and a quick watchdog (0.2 s polls, 1 s of silence).
[[nodiscard]] RtcEngineOptions loopbackOptions();

// A track the peer announced, and whether it came before the link was up
// (so before any RTP could).
struct HeardTrack {
    std::shared_ptr<RtcMediaTrack> track;
    std::shared_ptr<RtcMediaStream> stream;
    bool beforeConnected = false;
};

// One side of a loopback pair: its own engine and connection, and the
// candidates it gave, as they went out.
struct RtcSide {
    explicit RtcSide(RtcEngineOptions options) : engine(std::move(options)) {}

    RtcEngine engine;
    std::shared_ptr<RtcPeerConnection> pc;
    QList<Json> sent;
    QList<Json> held;
    bool described = false;
    RtcSide *peer = nullptr;
    QList<HeardTrack> tracks;
    int offersWanted = 0;
    std::unique_ptr<AudioTap> tap;

    // What this side's output plays; the output opens with the first
    // received audio.
    AudioTap &heard();
    // A live test tone, or a solid colour of 320×240 at 30 fps (ARGB).
    std::shared_ptr<RtcMediaTrack> tone(int hz);
    std::shared_ptr<RtcMediaTrack> colour(quint32 argb);
    // The first stream announced with a video track.
    [[nodiscard]] std::shared_ptr<RtcMediaStream> videoStream() const;
};

// Two real connections in one process whose descriptions and candidates
// travel through a JSON round trip. Candidates wait until the receiving side
// has the other's description.
class RtcPair final {
public:
    explicit RtcPair(Json iceServers = Json::array(), const RtcEngineOptions &options = loopbackOptions());
    ~RtcPair();

    RtcSide a;
    RtcSide b;

    // Offer from `from`, answer from the other side.
    QCoro::Task<void> negotiate(RtcSide &from);
    // Sets a description that came from `from`'s peer, then delivers held candidates.
    QCoro::Task<void> setRemote(RtcSide &side, Json description);
    // Both connections connected within `ms`.
    bool waitConnected(int ms = 20000);
    void closeBoth();

private:
    void _relay(RtcSide &from, const RtcIceCandidate &candidate);
};

// Tones both ways (440 Hz from a, 660 Hz from b), negotiated from a;
// true once connected and a's tone is heard at b.
bool startToneCall(RtcPair &pair);

// The renderer shows `argb` within 40 per channel; false after `ms`.
bool waitColour(const RtcVideoRenderer &renderer, quint32 argb, int ms = 20000);

// The received tone settles within 3 % of `hz`; false after `ms`.
bool waitTone(RtcSide &side, double hz, int ms = 15000);
// The received audio drops below 1 % of full scale.
bool waitSilence(RtcSide &side, int ms = 15000);

// Sends `total` bytes in 64 KiB messages made by `piece`, paced on the
// buffered amount: a 4 MiB cap, waiting for the 1 MiB low event or a 50 ms poll.
QCoro::Task<void> sendPaced(std::shared_ptr<RtcDataChannel> channel, qint64 total,
                            std::function<QByteArray(qint64 offset, qint64 size)> piece);

} // namespace tazu::test
