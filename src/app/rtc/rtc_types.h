#pragma once

#include <QImage>
#include <QList>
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

enum class RtcMediaKind { audio, video };
enum class RtcDirection { sendrecv, sendonly, recvonly, inactive };
enum class RtcDegradation { balanced, maintainFramerate, maintainResolution };

// One encoding of a sender; unset limits leave the encoder's defaults.
struct RtcEncoding {
    bool active = true;
    std::optional<int> maxBitrate;
    std::optional<double> maxFramerate;
    std::optional<double> scaleResolutionDownBy;
    QString priority = QStringLiteral("low");

    bool operator==(const RtcEncoding &) const = default;
};

struct RtcSendParameters {
    QList<RtcEncoding> encodings;
    RtcDegradation degradation = RtcDegradation::balanced;

    bool operator==(const RtcSendParameters &) const = default;
};

struct RtcMediaCounters {
    qint64 bytesIn = 0;
    qint64 packetsIn = 0;
    qint64 bytesOut = 0;
    qint64 packetsOut = 0;
};

struct RtcStats {
    RtcMediaCounters audio;
    RtcMediaCounters video;
    // The selected candidate pair; empty before one is chosen.
    QString localAddress;
    QString remoteAddress;
};

// How the liveness watchdog listens: a stats poll, and the silence of
// inbound media after which a connected link counts as lost.
struct RtcTimings {
    int statsPollMs = 1000;
    int silenceMs = 3000;
};

// A capture or output device. `kind` is "audioinput", "videoinput" or
// "audiooutput"; the id comes from the device itself and stays the same
// across runs.
struct RtcDevice {
    QString deviceId;
    QString kind;
    QString label;

    bool operator==(const RtcDevice &) const = default;
};

struct RtcAudioRequest {
    // Used when present; the default microphone otherwise.
    std::optional<QString> deviceId;
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
};

// A camera is asked for 1920×1080 at 30 fps and taken at less.
struct RtcVideoRequest {
    std::optional<QString> deviceId;
};

struct RtcDisplayRequest {
    // An id of `RtcEngine::displaySources`; none for the first screen.
    std::optional<QString> sourceId;
    int frameRate = 15;
};

// One track per kind asked; a display and a camera both give video.
struct RtcCaptureRequest {
    std::optional<RtcAudioRequest> audio;
    std::optional<RtcVideoRequest> video;
    std::optional<RtcDisplayRequest> display;
    // When set, a capture whose tracks gave no first frame within this many
    // milliseconds stops them and fails as "TimeoutError: …".
    std::optional<int> limitMs;
};

// A screen or a window that can be shared; `kind` is "screen" or "window".
struct RtcDisplaySource {
    QString id;
    QString kind;
    QString name;
    std::optional<QImage> thumbnail;
};

struct RtcEngineOptions {
    // Set only by tests. When not empty, ICE gathers on these addresses only
    // (libnice skips loopback unless it is named).
    QStringList localAddresses;
    RtcTimings timings;
    // The launch line of the received audio's sink; empty for the desktop's.
    QString audioSink;
};

} // namespace tazu
