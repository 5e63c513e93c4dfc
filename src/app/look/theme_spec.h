#pragma once

#include "app/look/theme_look.h"
#include "app/look/wallpaper.h"
#include "protocol/j.h"

#include <QRgb>
#include <QString>

#include <optional>

namespace tazu {

struct AppTheme;

// One colour theme: a built-in one, the user's own, or one received in a
// chat. Themes are told apart by id; there is no value equality.
struct ThemeSpec final {
    static constexpr QRgb kDefaultAccent = 0xFF3390EC;

    QString id;
    QString name;
    bool dark = false;
    QRgb accent = kDefaultAccent;
    std::optional<QRgb> bubble{};
    std::optional<QRgb> bubbleIn{};
    Wallpaper wallpaper;
    ThemeLook look;
    bool builtIn = false;

    // A set clear flag makes that bubble colour none whatever colour is given.
    struct Changes final {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<bool> dark{};
        std::optional<QRgb> accent{};
        std::optional<QRgb> bubble{};
        std::optional<QRgb> bubbleIn{};
        std::optional<Wallpaper> wallpaper{};
        std::optional<ThemeLook> look{};
        bool clearBubble = false;
        bool clearBubbleIn = false;
    };

    // A theme read from JSON is never built in. A missing id, a malformed
    // name, accent, own bubble, wallpaper or look is a FormatError.
    [[nodiscard]] static ThemeSpec fromJson(const J &j);
    [[nodiscard]] Json toJson() const;
    // Keeps the built-in flag of this theme.
    [[nodiscard]] ThemeSpec copyWith(const Changes &changes) const;
    // The application theme of this spec: the fixed palettes for the
    // themes "day" and "night", the derived colours for every other one.
    [[nodiscard]] AppTheme build() const;
};

} // namespace tazu
