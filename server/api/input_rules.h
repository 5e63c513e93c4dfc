#pragma once

#include "protocol/j.h"

#include <QString>

#include <optional>

namespace tazu::server {

// The form rules of profile fields the server checks on its own (names and
// addresses follow the client's shared Rules). Each check gives the Russian
// text of the refusal, or nothing when the value passes.
class InputRules final {
public:
    [[nodiscard]] static std::optional<QString> bioError(const QString &bio);
    // At most `max` colours, each an integer 0..0xFFFFFF.
    [[nodiscard]] static bool isColourList(const Json &value, std::size_t max);
    // A profile style, checked key by key; an empty object gives nothing.
    // Refused with 400 when a key is unknown or a value out of form.
    [[nodiscard]] static std::optional<Json> checkedStyle(const Json &style);
    // The base64 bytes at `key`, `min` to `max` long; else 400 naming the key.
    [[nodiscard]] static QByteArray boundedBytes(const J &object, std::string_view key, qsizetype min, qsizetype max);
    // The full path of a key of `object`, as refusals name it.
    [[nodiscard]] static QString pathOf(const J &object, std::string_view key);
};

} // namespace tazu::server
