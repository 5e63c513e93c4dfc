#pragma once

#include "protocol/j.h"

#include <QRgb>

#include <optional>
#include <string_view>

namespace tazu {

// JSON readers shared by the theme and appearance records. A colour in JSON
// is the unsigned integer of its ARGB value; a real gives its integer part.

// The colour a JSON value holds; none for a non-number and for a number whose
// integer part lies outside 0..0xFFFFFFFF.
[[nodiscard]] std::optional<QRgb> colourOf(const Json &value);
// The colour at `key`, none when absent or null; anything else is a FormatError.
[[nodiscard]] std::optional<QRgb> colourOrNull(const J &j, std::string_view key);
// The colour at `key` when it holds one, else none; never fails.
[[nodiscard]] std::optional<QRgb> colourIfAny(const J &j, std::string_view key);
// The number at `key`, none when absent or null; a non-number is a FormatError.
[[nodiscard]] std::optional<double> realOrNull(const J &j, std::string_view key);
// Whether the value at `key` is exactly JSON true (or exactly false).
[[nodiscard]] bool isTrue(const J &j, std::string_view key);
[[nodiscard]] bool isFalse(const J &j, std::string_view key);

} // namespace tazu
