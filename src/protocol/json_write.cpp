#include "protocol/json_write.h"

#include <algorithm>

namespace tazu {

namespace {

// Text the writer would put out unchanged between quotes.
bool plainText(std::string_view text) {
    return std::all_of(text.cbegin(), text.cend(),
                       [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

void appendString(std::string &out, std::string_view text) {
    if (plainText(text)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += Json(std::string(text)).dump();
    }
}

} // namespace

void appendJsonKey(std::string &out, std::string_view key) {
    if (out.empty() || out.back() != '{') {
        out += ',';
    }
    appendString(out, key);
    out += ':';
}

void appendJsonField(std::string &out, std::string_view key, const Json &value) {
    appendJsonKey(out, key);
    // Base64 and counters are most of a stored state: written here without
    // a serializer of their own.
    if (value.is_string()) {
        appendString(out, value.get_ref<const std::string &>());
    } else if (value.is_number_unsigned()) {
        out += std::to_string(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        out += std::to_string(value.get<std::int64_t>());
    } else {
        out += value.dump();
    }
}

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
