#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>

// The JSON value type is compiled once, in j.cpp, rather than in every file
// that uses it.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace tazu {

// Every JSON value of the wire: keeps key order and tells 5 from 5.0.
using Json = nlohmann::ordered_json;

// Strict reader over one decoded JSON object. Every refusal is a
// FormatError naming the field by its full path (chat.peer.username,
// messages[3].reactions[0]); nothing is ever repaired.
class J final {
public:
    // Reads `text` as one JSON object; the reader's path is empty.
    [[nodiscard]] static J decode(const QByteArray &text);
    [[nodiscard]] static J decode(const QString &text) { return decode(text.toUtf8()); }
    // A reader over an already decoded object (refused when it is not one).
    [[nodiscard]] static J of(Json object, QString path = {});

    [[nodiscard]] QString str(std::string_view key) const;
    [[nodiscard]] std::optional<QString> strOrNull(std::string_view key) const;
    [[nodiscard]] qint64 integer(std::string_view key) const;
    [[nodiscard]] std::optional<qint64> intOrNull(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key, std::optional<bool> fallback = std::nullopt) const;
    [[nodiscard]] J obj(std::string_view key) const;
    [[nodiscard]] std::optional<J> objOrNull(std::string_view key) const;
    [[nodiscard]] QList<J> objList(std::string_view key) const;
    [[nodiscard]] QList<qint64> intList(std::string_view key) const;
    [[nodiscard]] QByteArray bytes(std::string_view key) const;
    [[nodiscard]] bool has(std::string_view key) const;
    [[nodiscard]] std::optional<Json> raw(std::string_view key) const;

    [[nodiscard]] const Json &map() const { return *_map; }
    [[nodiscard]] const QString &path() const { return _path; }
    // The full path of `key` in this reader, for errors of checks made on top of the getters.
    [[nodiscard]] QString keyPath(std::string_view key) const { return _p(key); }

private:
    J(std::shared_ptr<const Json> map, QString path) : _map(std::move(map)), _path(std::move(path)) {}

    [[nodiscard]] QString _p(std::string_view key) const;
    // The value at `key`, or null when the key is absent or null.
    [[nodiscard]] const Json *_value(std::string_view key) const;
    [[nodiscard]] J _child(const Json &object, QString path) const;

    std::shared_ptr<const Json> _map;
    QString _path;
};

// Reads every element of an object list (J::objList) as a record of type T.
template <typename T>
[[nodiscard]] QList<T> readList(const QList<J> &items) {
    QList<T> out;
    out.reserve(items.size());
    for (const J &item : items) {
        out.append(T::fromJson(item));
    }
    return out;
}

// The whole number a JSON value holds, when it is an integer (or a whole
// real) inside the signed 64-bit range; converting anything else is
// undefined in C++, so it is refused.
[[nodiscard]] std::optional<qint64> jsonInt64(const Json &value, bool acceptWholeReals);
// The integer part of a number (a real truncated toward zero) when it lies
// inside the signed 64-bit range; none for anything else.
[[nodiscard]] std::optional<qint64> jsonWholePart(const Json &value);

// The value at `key` of `object`, or null when `object` is not an object or
// the key is absent or null; the lenient readers look values up through it.
[[nodiscard]] const Json *jsonField(const Json &object, std::string_view key);

// The object without its null entries, in the same key order.
[[nodiscard]] Json compact(Json map);

// Standard base64 with padding, as every byte field of the wire travels.
[[nodiscard]] QString b64e(const QByteArray &bytes);
[[nodiscard]] QByteArray b64d(const QString &text, const QString &path);

// Serialises a JSON value as compact UTF-8 text.
[[nodiscard]] QByteArray jsonText(const Json &value);

[[nodiscard]] inline std::string jsonKey(const QString &text) { return text.toStdString(); }
[[nodiscard]] inline QString jsonString(const std::string &text) { return QString::fromStdString(text); }

} // namespace tazu
