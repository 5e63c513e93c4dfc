/*
 * Reads colours, numbers and strict booleans out of JSON objects. The keyed readers look the field
 * up first, then either throw an error naming its path or quietly give none.
 */
#include "app/look/colour_json.h"

#include "util/error.h"

#include <cmath>

namespace tazu {

namespace {

constexpr double kMaxColour = 4294967295.0;

FormatError fieldError(const J &j, std::string_view key, const char *what) {
    return FormatError(QStringLiteral("поле %1: %2").arg(j.keyPath(key), QString::fromUtf8(what)));
}

} // namespace

std::optional<QRgb> colourOf(const Json &value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n <= 0xFFFFFFFFull ? std::optional<QRgb>(static_cast<QRgb>(n)) : std::nullopt;
    }
    // Unsigned values also answer true here but have already returned above, so this branch
    // handles signed storage, where negatives must be rejected.
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= 0 && n <= 0xFFFFFFFFll ? std::optional<QRgb>(static_cast<QRgb>(n)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        // The range check must come before the cast, since converting an out-of-range double to an
        // integer is undefined. Truncation comes first, so 4294967295.9 is accepted and
        // 4294967296.0 is not.
        if (!std::isfinite(whole) || whole < 0.0 || whole > kMaxColour) {
            return std::nullopt;
        }
        return static_cast<QRgb>(whole);
    }
    return std::nullopt;
}

std::optional<QRgb> colourOrNull(const J &j, std::string_view key) {
    const Json *value = jsonField(j.map(), key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto colour = colourOf(*value)) {
        return colour;
    }
    throw fieldError(j, key, "ожидался цвет");
}

std::optional<QRgb> colourIfAny(const J &j, std::string_view key) {
    const Json *value = jsonField(j.map(), key);
    return value ? colourOf(*value) : std::nullopt;
}

std::optional<double> realOrNull(const J &j, std::string_view key) {
    const Json *value = jsonField(j.map(), key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        throw fieldError(j, key, "ожидалось число");
    }
    return value->get<double>();
}

bool isTrue(const J &j, std::string_view key) {
    const Json *value = jsonField(j.map(), key);
    return value && value->is_boolean() && value->get<bool>();
}

// This is not the negation of isTrue: for an absent key, a 1 or the text "true", both return
// false.
bool isFalse(const J &j, std::string_view key) {
    const Json *value = jsonField(j.map(), key);
    return value && value->is_boolean() && !value->get<bool>();
}

} // namespace tazu
