#pragma once

#include "app/rtc/rtc_data_channel.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_peer_connection.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tazu::test {

// Descriptions and candidates as signals carry them.
[[nodiscard]] Json descriptionJson(const RtcSessionDescription &description);
[[nodiscard]] RtcSessionDescription descriptionOf(const Json &json);
[[nodiscard]] Json candidateJson(const RtcIceCandidate &candidate);
[[nodiscard]] RtcIceCandidate candidateOf(const Json &json);

// ICE on 127.0.0.1 only.
[[nodiscard]] RtcEngineOptions loopbackOptions();

// One side of a loopback pair: its own engine and connection, and the
// candidates it gave, as they went out.
struct RtcSide {
    RtcEngine engine{loopbackOptions()};
    std::shared_ptr<RtcPeerConnection> pc;
    QList<Json> sent;
    QList<Json> held;
    bool described = false;
    RtcSide *peer = nullptr;
};

// Two real connections in one process whose descriptions and candidates
// travel through a JSON round trip. Candidates wait until the receiving side
// has the other's description.
class RtcPair final {
public:
    explicit RtcPair(Json iceServers = Json::array());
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

// The "file" channel as the transfers make it.
[[nodiscard]] RtcDataChannelInit fileChannelInit();

// Sends `total` bytes in 64 KiB messages made by `piece`, paced on the
// buffered amount: a 4 MiB cap, waiting for the 1 MiB low event or a 50 ms poll.
QCoro::Task<void> sendPaced(std::shared_ptr<RtcDataChannel> channel, qint64 total,
                            std::function<QByteArray(qint64 offset, qint64 size)> piece);

} // namespace tazu::test
