#pragma once

#include "protocol/j.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace tazu {

// One opened signal from a peer's device: call and transfer set-up that
// the server relays sealed and cannot read.
class PeerSignal final {
public:
    PeerSignal() = default;
    PeerSignal(qint64 chat, qint64 peer, qint64 device, Json data);

    // The plain form that is sealed for each target device: the sender's
    // map with "chat" set to the chat id, as UTF-8 JSON.
    [[nodiscard]] static QByteArray encode(const Json &data, qint64 chatId);
    // The map without "chat"; a FormatError unless it names this chat.
    [[nodiscard]] static Json decode(const QByteArray &bytes, qint64 chatId);

    [[nodiscard]] qint64 chat() const { return _chat; }
    [[nodiscard]] qint64 peer() const { return _peer; }
    [[nodiscard]] qint64 device() const { return _device; }
    [[nodiscard]] const Json &data() const { return _data; }
    // The text under "k", empty when there is none.
    [[nodiscard]] QString kind() const;

private:
    qint64 _chat = 0;
    qint64 _peer = 0;
    qint64 _device = 0;
    Json _data = Json::object();
};

} // namespace tazu

Q_DECLARE_METATYPE(tazu::PeerSignal)
