#include "app/net/peer_signal.h"

#include "util/error.h"

namespace tazu {

namespace {

const QString kOtherChat = QStringLiteral("Сигнал из другого чата");

} // namespace

PeerSignal::PeerSignal(qint64 chat, qint64 peer, qint64 device, Json data)
    : _chat(chat), _peer(peer), _device(device), _data(std::move(data)) {}

QByteArray PeerSignal::encode(const Json &data, qint64 chatId) {
    if (!data.is_object()) {
        throw FormatError(QStringLiteral("Сигнал должен быть объектом JSON"));
    }
    Json plain = data;
    plain["chat"] = chatId;
    return jsonText(plain);
}

Json PeerSignal::decode(const QByteArray &bytes, qint64 chatId) {
    Json map = J::decode(bytes).map();
    const auto chat = map.find("chat");
    const std::optional<qint64> named = chat == map.end() ? std::nullopt : jsonInt64(*chat, false);
    if (named != chatId) {
        throw FormatError(kOtherChat);
    }
    map.erase("chat");
    return map;
}

QString PeerSignal::kind() const {
    const Json *k = jsonField(_data, "k");
    return k && k->is_string() ? jsonString(k->get<std::string>()) : QString();
}

} // namespace tazu
