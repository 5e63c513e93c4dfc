#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tazu {

enum class RtcSignalingState { stable, haveLocalOffer, haveRemoteOffer, haveLocalPranswer, haveRemotePranswer, closed };
enum class RtcConnectionState { initial, connecting, connected, disconnected, failed, closed };
enum class RtcIceConnectionState { initial, checking, connected, completed, failed, disconnected, closed };

// An offer, an answer or a rollback; `sdp` is empty for a rollback.
struct RtcSessionDescription {
    QString type;
    QString sdp;
};

// A candidate as signals carry it: the "candidate:…" line without "a=".
struct RtcIceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

struct RtcOfferOptions {
    bool iceRestart = false;
};

struct RtcDataChannelInit {
    bool ordered = true;
    std::optional<int> maxPacketLifeTime;
    std::optional<int> maxRetransmits;
    QString protocol;
    bool negotiated = false;
    std::optional<int> id;
};

// Set only by tests.
struct RtcEngineOptions {
    // When not empty, ICE gathers on these addresses only (libnice skips
    // loopback unless it is named).
    QStringList localAddresses;
};

} // namespace tazu
