#include "rtc_loopback.h"

#include "rtc_test_util.h"

#include "support/run_sync.h"
#include "util/completer.h"

#include <QTimer>

namespace tazu::test {

namespace {

constexpr qint64 kPiece = 64 * 1024;
constexpr qint64 kCap = 4 * 1024 * 1024;
constexpr qint64 kLowMark = 1024 * 1024;
constexpr int kPollMs = 50;

QString textOf(const Json &json, const char *key) {
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>())
                                                        : QString();
}

} // namespace

Json descriptionJson(const RtcSessionDescription &description) {
    Json json = Json::object();
    json["type"] = description.type.toStdString();
    json["sdp"] = description.sdp.toStdString();
    return Json::parse(json.dump());
}

RtcSessionDescription descriptionOf(const Json &json) {
    return RtcSessionDescription{textOf(json, "type"), textOf(json, "sdp")};
}

Json candidateJson(const RtcIceCandidate &candidate) {
    Json json = Json::object();
    json["candidate"] = candidate.candidate.toStdString();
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
    return RtcEngineOptions{{QStringLiteral("127.0.0.1")}};
}

RtcPair::RtcPair(Json iceServers) {
    a.peer = &b;
    b.peer = &a;
    for (RtcSide *side : {&a, &b}) {
        side->pc = runSync(side->engine.createPeerConnection(iceServers));
        QObject::connect(side->pc.get(), &RtcPeerConnection::iceCandidate, side->pc.get(),
                         [this, side](const RtcIceCandidate &candidate) { _relay(*side, candidate); });
    }
}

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
    if (!to.described) {
        to.held.append(json);
    } else if (!to.pc->isClosed()) {
        to.pc->addIceCandidate(candidateOf(json));
    }
}

QCoro::Task<void> RtcPair::setRemote(RtcSide &side, Json description) {
    co_await side.pc->setRemoteDescription(descriptionOf(description));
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

RtcDataChannelInit fileChannelInit() {
    RtcDataChannelInit init;
    init.ordered = true;
    init.protocol = QStringLiteral("sctp");
    init.id = 0;
    return init;
}

QCoro::Task<void> sendPaced(std::shared_ptr<RtcDataChannel> channel, qint64 total,
                            std::function<QByteArray(qint64 offset, qint64 size)> piece) {
    channel->setBufferedAmountLowThreshold(kLowMark);
    for (qint64 offset = 0; offset < total;) {
        if (channel->bufferedAmount() >= kCap) {
            Completer<void> wake;
            const auto low = QObject::connect(channel.get(), &RtcDataChannel::bufferedAmountLow, channel.get(),
                                              [wake]() mutable { wake.complete(); });
            QTimer::singleShot(kPollMs, channel.get(), [wake]() mutable { wake.complete(); });
            co_await wake;
            QObject::disconnect(low);
            continue;
        }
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
    local->sendText(QStringLiteral("туда"));
    remote->sendText(QStringLiteral("обратно"));
    const bool both = spin([&] { return !toA.isEmpty() && !toB.isEmpty(); });
    QObject::disconnect(a);
    QObject::disconnect(b);
    return both && toB == QStringLiteral("туда") && toA == QStringLiteral("обратно");
}

} // namespace tazu::test
