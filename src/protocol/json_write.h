#pragma once

#include "protocol/j.h"

#include <QMap>

#include <optional>
#include <string>
#include <string_view>

namespace tazu {

// Writing helpers of the wire classes. An absent optional writes null, which
// compact() then leaves out of the object.

[[nodiscard]] Json jsonValue(const QString &text);
[[nodiscard]] Json jsonValue(const std::optional<QString> &text);
[[nodiscard]] Json jsonValue(std::optional<qint64> number);
// Bytes travel as standard base64 text.
[[nodiscard]] Json jsonBytes(const QByteArray &bytes);
// The same text as b64e, made without passing through UTF-16.
[[nodiscard]] std::string b64Text(const QByteArray &bytes);
[[nodiscard]] Json jsonBytes(const std::optional<QByteArray> &bytes);
[[nodiscard]] Json jsonIntList(const QList<qint64> &numbers);
// An object with one entry per device: the id as decimal text, the bytes as base64.
[[nodiscard]] Json jsonDeviceBytes(const QMap<qint64, QByteArray> &perDevice);

// Writing an object's text field by field, the same text as jsonText() of
// the whole object: stored forms that keep parts of their text between
// writes put them next to fields written afresh. A comma goes before every
// field except one right after the opening brace, so a part written on its
// own starts with its comma.
//
// Appends a field's key; the caller appends the value's text next.
void appendJsonKey(std::string &out, std::string_view key);
void appendJsonField(std::string &out, std::string_view key, const Json &value);

// The value a record writes with its own writeText(std::string &).
template <typename T>
[[nodiscard]] Json jsonOfWritten(const T &record) {
    std::string text;
    record.writeText(text);
    return Json::parse(text);
}

// A list of records, each written with its own toJson().
template <typename T>
[[nodiscard]] Json jsonList(const QList<T> &records) {
    Json out = Json::array();
    for (const T &record : records) {
        out.push_back(record.toJson());
    }
    return out;
}

} // namespace tazu
