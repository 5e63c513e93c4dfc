/*
 * Joins two engines in one process so that tests can run whole calls without a signalling server.
 * RtcPair creates both connections and relays descriptions and candidates between them as JSON;
 * negotiate runs one offer and answer, and _relay holds candidates until setRemote has applied a
 * description on the receiving side. The wait functions poll until a state, colour or tone is
 * reached or their time runs out. sendPaced feeds a data channel while keeping its buffer bounded,
 * and FilePair checks a channel by sending text both ways.
 */
#include "rtc_loopback.h"

#include "rtc_test_util.h"

#include "support/run_sync.h"
#include "util/completer.h"

#include <QTimer>

#include <gst/gst.h>

namespace tazu::test {

namespace {

constexpr qint64 kPiece = 64 * 1024;
// Checked before a piece is sent, so the buffered amount can pass this by less than one piece.
constexpr qint64 kCap = 4 * 1024 * 1024;
constexpr qint64 kLowMark = 1024 * 1024;
constexpr int kPollMs = 50;
constexpr int kQuickPollMs = 200;
constexpr int kQuickSilenceMs = 1000;

// A missing key or a value that is not a string gives an empty QString instead of an exception.
QString textOf(const Json &json, const char *key) {
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>())
                                                        : QString();
}

} // namespace

Json descriptionJson(const RtcSessionDescription &description) {
    Json json = Json::object();
    json["type"] = description.type.toStdString();
    json["sdp"] = description.sdp.toStdString();
    // Through text and back, as if it had crossed a signalling channel.
    return Json::parse(json.dump());
}

RtcSessionDescription descriptionOf(const Json &json) {
    return RtcSessionDescription{textOf(json, "type"), textOf(json, "sdp")};
}

Json candidateJson(const RtcIceCandidate &candidate) {
    Json json = Json::object();
    json["candidate"] = candidate.candidate.toStdString();
    // An absent value is written as null, which candidateOf reads back as absent.
    json["sdpMid"] = candidate.sdpMid ? Json(candidate.sdpMid->toStdString()) : Json();
    json["sdpMLineIndex"] = candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json();
    return Json::parse(json.dump());
}

RtcIceCandidate candidateOf(const Json &json) {
    RtcIceCandidate candidate{textOf(json, "candidate"), std::nullopt, std::nullopt};
    if (json.contains("sdpMid") && json["sdpMid"].is_string()) {
        candidate.sdpMid = textOf(json, "sdpMid");
    }
    if (json.contains("sdpMLineIndex") && json["sdpMLineIndex"].is_number_integer()) {
        candidate.sdpMLineIndex = json["sdpMLineIndex"].get<int>();
    }
    return candidate;
}

RtcEngineOptions loopbackOptions() {
    RtcEngineOptions options;
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    options.timings = RtcTimings{kQuickPollMs, kQuickSilenceMs};
    options.audioSink = audioTapSink();
    return options;
}

AudioTap &RtcSide::heard() {
    // Made on first use; later calls keep the same tap even if the engine's sink has changed
    // since.
    if (!tap) {
        tap = std::make_unique<AudioTap>(engine.audioSink());
    }
    return *tap;
}

std::shared_ptr<RtcMediaTrack> RtcSide::tone(int hz) {
    return runSync(engine.makeTrack(RtcMediaKind::audio,
                                    QStringLiteral("audiotestsrc is-live=true volume=0.5 freq=%1").arg(hz)));
}

std::shared_ptr<RtcMediaTrack> RtcSide::colour(quint32 argb) {
    // The colour is written as eight hex digits padded with zeros: 0xff00 becomes 0x0000ff00.
    return runSync(engine.makeTrack(
        RtcMediaKind::video, QStringLiteral("videotestsrc is-live=true pattern=solid-color foreground-color=0x%1 ! capsfilter "
                                            "caps=\"video/x-raw,width=320,height=240,framerate=30/1\"")
                                 .arg(argb, 8, 16, QLatin1Char('0'))));
}

std::shared_ptr<RtcMediaStream> RtcSide::videoStream() const {
    for (const HeardTrack &heard : tracks) {
        if (heard.track->kind() == RtcMediaKind::video) {
            return heard.stream;
        }
    }
    return nullptr;
}

bool startToneCall(RtcPair &pair) {
    pair.a.pc->addTrack(pair.a.tone(440));
    pair.b.pc->addTrack(pair.b.tone(660));
    runSync(pair.negotiate(pair.a));
    // Only side b is listened to here; that a hears the 660 Hz is for the caller to check.
    return pair.waitConnected() && waitTone(pair.b, 440);
}

bool waitColour(const RtcVideoRenderer &renderer, quint32 argb, int ms) {
    return spin([&] { return showsColour(renderer.frame(), argb); }, ms);
}

bool waitTone(RtcSide &side, double hz, int ms) {
    AudioTap &tap = side.heard();
    const bool heard = spin([&] { return carriesTone(tap, hz); }, ms);
    if (!heard) {
        qWarning().noquote() << "heard" << heardText(tap) << "- wanted" << hz;
    }
    return heard;
}

bool waitSilence(RtcSide &side, int ms) {
    AudioTap &tap = side.heard();
    return spin([&] { return isSilent(tap); }, ms);
}

RtcPair::RtcPair(Json iceServers, const RtcEngineOptions &options) : a(options), b(options) {
    // Set before any signal is connected, because _relay follows peer.
    a.peer = &b;
    b.peer = &a;
    for (RtcSide *side : {&a, &b}) {
        side->pc = runSync(side->engine.createPeerConnection(iceServers));
        // The handlers keep the address of the pair and of its sides, so a pair must not be moved.
        QObject::connect(side->pc.get(), &RtcPeerConnection::iceCandidate, side->pc.get(),
                         [this, side](const RtcIceCandidate &candidate) { _relay(*side, candidate); });
        QObject::connect(side->pc.get(), &RtcPeerConnection::track, side->pc.get(),
                         [side](const std::shared_ptr<RtcMediaTrack> &track,
                                const std::shared_ptr<RtcMediaStream> &stream) {
                             // The last field is true when the track came before the connection
                             // was up.
                             side->tracks.append(HeardTrack{
                                 track, stream, side->pc->connectionState() != RtcConnectionState::connected});
                         });
        QObject::connect(side->pc.get(), &RtcPeerConnection::negotiationNeeded, side->pc.get(),
                         [side] { ++side->offersWanted; });
    }
}

// The wait comes before the sides are destroyed, and gives up after 10 s.
RtcPair::~RtcPair() {
    closeBoth();
    // Stopped for good before the next test or the process ends.
    spin([] { return RtcPeerConnection::stopping() == 0; }, 10000);
}

void RtcPair::closeBoth() {
    a.pc->close();
    b.pc->close();
}

void RtcPair::_relay(RtcSide &from, const RtcIceCandidate &candidate) {
    const Json json = candidateJson(candidate);
    from.sent.append(json);
    RtcSide &to = *from.peer;
    // The far side has no remote description yet, so the candidate waits in held until setRemote
    // passes it on.
    if (!to.described) {
        to.held.append(json);
    } else if (!to.pc->isClosed()) {
        to.pc->addIceCandidate(candidateOf(json));
    }
}

QCoro::Task<void> RtcPair::setRemote(RtcSide &side, Json description) {
    co_await side.pc->setRemoteDescription(descriptionOf(description));
    // Set only once the description is applied: candidates that come during the wait above still
    // go to held and are handed over below. It stays true through later negotiations.
    side.described = true;
    const QList<Json> held = std::exchange(side.held, {});
    for (const Json &candidate : held) {
        side.pc->addIceCandidate(candidateOf(candidate));
    }
}

QCoro::Task<void> RtcPair::negotiate(RtcSide &from) {
    RtcSide &to = *from.peer;
    const RtcSessionDescription offer = co_await from.pc->createOffer(RtcOfferOptions{});
    co_await from.pc->setLocalDescription(offer);
    co_await setRemote(to, descriptionJson(offer));
    const RtcSessionDescription answer = co_await to.pc->createAnswer();
    co_await to.pc->setLocalDescription(answer);
    co_await setRemote(from, descriptionJson(answer));
}

bool RtcPair::waitConnected(int ms) {
    return spin(
        [this] {
            return a.pc->connectionState() == RtcConnectionState::connected &&
                   b.pc->connectionState() == RtcConnectionState::connected;
        },
        ms);
}

QCoro::Task<void> sendPaced(std::shared_ptr<RtcDataChannel> channel, qint64 total,
                            std::function<QByteArray(qint64 offset, qint64 size)> piece) {
    channel->setBufferedAmountLowThreshold(kLowMark);
    for (qint64 offset = 0; offset < total;) {
        if (channel->bufferedAmount() >= kCap) {
            Completer<void> wake;
            const auto low = QObject::connect(channel.get(), &RtcDataChannel::bufferedAmountLow, channel.get(),
                                              [wake]() mutable { wake.complete(); });
            // Wakes on the low mark or after 50 ms, whichever comes first, so a missed signal
            // cannot stall the loop; the amount is then read again.
            QTimer::singleShot(kPollMs, channel.get(), [wake]() mutable { wake.complete(); });
            co_await wake;
            // Without this each wait would leave one more connection on the channel.
            QObject::disconnect(low);
            continue;
        }
        // The last piece is what remains: 100 KiB go as 64 and 36.
        const qint64 size = std::min(kPiece, total - offset);
        channel->sendBinary(piece(offset, size));
        offset += size;
    }
}

bool FilePair::talks() {
    QString toB;
    QString toA;
    const auto a = QObject::connect(remote.get(), &RtcDataChannel::textMessage, remote.get(),
                                    [&toB](const QString &text) { toB = text; });
    const auto b = QObject::connect(local.get(), &RtcDataChannel::textMessage, local.get(),
                                    [&toA](const QString &text) { toA = text; });
    // Each way has its own word, so a text that came back to its sender would not pass.
    local->sendText(QStringLiteral("туда"));
    remote->sendText(QStringLiteral("обратно"));
    const bool both = spin([&] { return !toA.isEmpty() && !toB.isEmpty(); });
    // The handlers write to locals of this function, so they must go before it returns.
    QObject::disconnect(a);
    QObject::disconnect(b);
    return both && toB == QStringLiteral("туда") && toA == QStringLiteral("обратно");
}

} // namespace tazu::test
