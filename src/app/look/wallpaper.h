#pragma once

#include "protocol/j.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

namespace tazu {

// One chat wallpaper: up to four colours, or a file of the user's media store
// drawn over them, with its presentation. A default-made wallpaper is the
// default wallpaper (the built-in day theme's).
struct Wallpaper final {
    static constexpr QRgb kEmptyFill = 0xFF1B2533;
    static constexpr qsizetype kMaxColors = 4;

    std::optional<QString> file{};
    QList<QRgb> colors{0xFFC6DDB4, 0xFFE3EDC8};
    bool animated = false;
    std::optional<QString> mime{};
    double dim = 0;
    double blur = 0;
    bool tile = false;
    double tileSize = 180;
    double focusX = 0;
    double focusY = 0;
    double zoom = 1;

    // The presentation fields that copyWith may change; file, colours and
    // MIME type make a different wallpaper.
    struct Changes final {
        std::optional<bool> animated{};
        std::optional<double> blur{};
        std::optional<double> dim{};
        std::optional<double> focusX{};
        std::optional<double> focusY{};
        std::optional<bool> tile{};
        std::optional<double> tileSize{};
        std::optional<double> zoom{};
    };

    // Ranges are kept on reading; a malformed colour list, file or number is
    // a FormatError.
    [[nodiscard]] static Wallpaper fromJson(const J &j);
    [[nodiscard]] Json toJson() const;
    // Unclamped.
    [[nodiscard]] Wallpaper copyWith(const Changes &changes) const;
    [[nodiscard]] bool isVideo() const;

    friend bool operator==(const Wallpaper &, const Wallpaper &) = default;
};

[[nodiscard]] size_t qHash(const Wallpaper &wallpaper, size_t seed = 0);

} // namespace tazu
