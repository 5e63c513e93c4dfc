#pragma once

#include "rtc_loopback.h"

#include "server/support/test_socket.h"

#include <functional>

namespace tazu::test {

// Runs the event loop until `done` holds; false when `ms` passed first.
inline bool spin(const std::function<bool()> &done, int ms = 20000) {
    return waitUntil(done, ms);
}

// A pair with the "file" channel made on side a before the first offer.
struct FilePair {
    RtcPair pair;
    std::shared_ptr<RtcDataChannel> local;
    std::shared_ptr<RtcDataChannel> remote;

    explicit FilePair(Json iceServers = Json::array()) : pair(std::move(iceServers)) {
        local = pair.a.pc->createDataChannel(QStringLiteral("file"), fileChannelInit());
        QObject::connect(pair.b.pc.get(), &RtcPeerConnection::dataChannel, pair.b.pc.get(),
                         [this](const std::shared_ptr<RtcDataChannel> &channel) { remote = channel; });
    }

    bool open() { return spin([this] { return local->isOpen() && remote && remote->isOpen(); }); }
    // A text each way arrives.
    bool talks();
};

} // namespace tazu::test
