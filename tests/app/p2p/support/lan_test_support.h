#pragma once

#include "app/p2p/lan_link.h"
#include "app/p2p/transfer_channels.h"
#include "server/support/test_socket.h"
#include "support/run_sync.h"
#include "util/with_timeout.h"

#include <QSslSocket>

#include <memory>
#include <optional>

namespace tazu::test {

// Timers short enough for tests.
inline TransferTimings shortTimings() {
    TransferTimings timings;
    timings.listenerLife = std::chrono::milliseconds(20'000);
    timings.helloLimit = std::chrono::milliseconds(20'000);
    timings.connectLimit = std::chrono::milliseconds(5'000);
    return timings;
}

inline AddressSource loopbackSource() {
    return [] { return QStringList{QStringLiteral("127.0.0.1")}; };
}

inline std::shared_ptr<LanServer> startServer(TransferTimings timings = shortTimings()) {
    return runSync(LanServer::start(loopbackSource(), timings));
}

inline QCoro::Task<std::shared_ptr<SocketChannel>> acceptedBy(std::shared_ptr<LanServer> server) {
    co_return co_await server->channel();
}

// Both ends of a link made by the listener and the connector.
struct LanPair {
    std::shared_ptr<LanServer> server;
    std::shared_ptr<TransferChannel> fetching;
    std::shared_ptr<TransferChannel> serving;
};

inline LanPair lanPair() {
    LanPair link;
    link.server = startServer();
    if (link.server) {
        link.fetching = runSync(lanConnect(link.server->offer(), shortTimings(), LanTargets::loopbackToo));
        link.serving = link.fetching ? runSync(acceptedBy(link.server)) : nullptr;
    }
    return link;
}

// The header of a frame that announces `length` bytes.
inline QByteArray frameHeader(quint8 type, quint32 length) {
    QByteArray bytes(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((length >> shift) & 0xff));
    }
    return bytes;
}

// One frame as it goes over the link.
inline QByteArray frame(quint8 type, const QByteArray &payload) {
    return frameHeader(type, static_cast<quint32>(payload.size())) + payload;
}

inline QByteArray helloFrame(const QByteArray &token) {
    return frame(0, R"({"t":"hello","token":")" + token.toBase64() + R"("})");
}

// A TLS client that writes whatever bytes a test gives it.
class RawClient final {
public:
    explicit RawClient(const LanOffer &offer) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(config);
        // Taken from the signal: a listener may drop the connection right
        // after the handshake, within the same turn of the event loop.
        QObject::connect(&socket, &QSslSocket::encrypted, &socket, [this] { encrypted = true; });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(offer.port));
        (void)waitUntil([this] { return encrypted; }, 10'000);
    }

    // Each byte in its own TLS record, with the event loop running between.
    void writeSplit(const QByteArray &bytes) {
        for (char byte : bytes) {
            socket.write(&byte, 1);
            socket.flush();
            (void)waitUntil([] { return false; }, 1);
        }
    }
    bool waitClosed(int ms = 10'000) {
        return waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    QSslSocket socket;
    bool encrypted = false;
};

// The next message, or none when the channel ended or 10 s passed.
inline std::optional<TransferMessage> nextOf(TransferChannel &channel) {
    auto result = runSync(firstOfWithTimeout(channel.next(), std::chrono::milliseconds(10'000)));
    return result ? *result : std::nullopt;
}

} // namespace tazu::test
