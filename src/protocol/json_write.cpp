#include "protocol/json_write.h"

namespace tazu {

Json jsonValue(const QString &text) {
    return jsonKey(text);
}

Json jsonValue(const std::optional<QString> &text) {
    return text ? jsonValue(*text) : Json();
}

Json jsonValue(std::optional<qint64> number) {
    return number ? Json(*number) : Json();
}

Json jsonBytes(const QByteArray &bytes) {
    return b64Text(bytes);
}

std::string b64Text(const QByteArray &bytes) {
    const QByteArray text = bytes.toBase64();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

Json jsonBytes(const std::optional<QByteArray> &bytes) {
    return bytes ? jsonBytes(*bytes) : Json();
}

Json jsonIntList(const QList<qint64> &numbers) {
    Json out = Json::array();
    for (const qint64 n : numbers) {
        out.push_back(n);
    }
    return out;
}

Json jsonDeviceBytes(const QMap<qint64, QByteArray> &perDevice) {
    Json out = Json::object();
    for (auto it = perDevice.cbegin(); it != perDevice.cend(); ++it) {
        out[std::to_string(it.key())] = jsonBytes(it.value());
    }
    return out;
}

} // namespace tazu
