#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tazu {

// Exactly `length` lower-case hex digits (ids and digests from outside).
[[nodiscard]] bool isLowerHex(QStringView text, qsizetype length);

// A media id from the server ends up in URL paths and cache file names, so
// only its one known form is accepted: exactly 32 lower-case hex digits.
[[nodiscard]] bool isMediaId(QStringView id);

// `id` when it is a media id, else nothing.
[[nodiscard]] std::optional<QString> mediaIdOrNone(const std::optional<QString> &id);

} // namespace tazu
