#pragma once

#include "protocol/j.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace tazu {

// The stored names of an enumeration, in declaration order: specialise
// with `static constexpr std::array<std::string_view, N> names`.
template<typename E>
struct EnumNames;

template<typename E>
[[nodiscard]] QString enumName(E value) {
    const std::string_view name = EnumNames<E>::names[static_cast<std::size_t>(value)];
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The value a stored name stands for; `fallback` for an unknown name or a
// value that is not text.
template<typename E>
[[nodiscard]] E enumFromJson(const Json *value, E fallback) {
    if (!value || !value->is_string()) {
        return fallback;
    }
    const auto &text = value->get_ref<const std::string &>();
    const auto &names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return fallback;
}

} // namespace tazu
