#pragma once

#include "protocol/j.h"

#include <QRgb>

#include <optional>

namespace tazu {

// A theme's optional fine colours and its bubble opacities; a colour left
// none is derived from the accent and the wallpaper.
struct ThemeLook final {
    static constexpr double kMinAlpha = 0.28;

    double outAlpha = 1;
    double inAlpha = 1;
    std::optional<QRgb> timeOut{};
    std::optional<QRgb> timeIn{};
    std::optional<QRgb> panel{};
    std::optional<QRgb> link{};
    std::optional<QRgb> checks{};
    std::optional<QRgb> textOut{};
    std::optional<QRgb> textIn{};
    std::optional<QRgb> online{};
    std::optional<QRgb> unread{};
    std::optional<QRgb> muted{};
    std::optional<QRgb> divider{};

    // A given value replaces; a set clear flag makes that colour none and
    // wins over a given colour.
    struct Changes final {
        std::optional<double> outAlpha{};
        std::optional<double> inAlpha{};
        std::optional<QRgb> timeOut{};
        std::optional<QRgb> timeIn{};
        std::optional<QRgb> panel{};
        std::optional<QRgb> link{};
        std::optional<QRgb> checks{};
        std::optional<QRgb> textOut{};
        std::optional<QRgb> textIn{};
        std::optional<QRgb> online{};
        std::optional<QRgb> unread{};
        std::optional<QRgb> muted{};
        std::optional<QRgb> divider{};
        bool clearTimeOut = false;
        bool clearTimeIn = false;
        bool clearPanel = false;
        bool clearLink = false;
        bool clearChecks = false;
        bool clearTextOut = false;
        bool clearTextIn = false;
        bool clearOnline = false;
        bool clearUnread = false;
        bool clearMuted = false;
        bool clearDivider = false;
    };

    // Opacities are clamped to 0.28..1 (a non-number is a FormatError); a
    // colour that is not one reads as none.
    [[nodiscard]] static ThemeLook fromJson(const J &j);
    [[nodiscard]] Json toJson() const;
    // The opacities are not clamped here.
    [[nodiscard]] ThemeLook copyWith(const Changes &changes) const;
    [[nodiscard]] bool isDefault() const { return *this == ThemeLook{}; }

    friend bool operator==(const ThemeLook &, const ThemeLook &) = default;
};

} // namespace tazu
