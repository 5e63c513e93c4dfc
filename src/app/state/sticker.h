#pragma once

#include "app/data/media_ref.h"
#include "protocol/j.h"

#include <QString>

#include <optional>

namespace tazu {

// One personal sticker: an uploaded shared image, and the chat attachment
// it was copied from, if any.
struct Sticker final {
    MediaRef media;
    qint64 added = 0; // ms since the epoch
    std::optional<QString> from;

    // `from` only when set.
    [[nodiscard]] Json toJson() const;
    // A missing or bad media reference, or a mistyped `added` or `from`, is a FormatError.
    [[nodiscard]] static Sticker fromJson(const Json &map);
};

} // namespace tazu
