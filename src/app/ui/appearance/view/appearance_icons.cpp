#include "app/ui/appearance/view/appearance_icons.h"

#include "app/ui/widgets/wallpaper_icons.h"

namespace tazu::AppearanceIcons {

// Each glyph is made once, on first use.
#define TAZU_ICON(name, path)                                                                                          \
    Icon name() {                                                                                                      \
        static const Icon icon = WallpaperIcons::outlined(path);                                                       \
        return icon;                                                                                                   \
    }

TAZU_ICON(autoBrightness, "M12 3v2M12 19v2M3 12h2M19 12h2M5.6 5.6l1.4 1.4M17 17l1.4 1.4M5.6 18.4L7 17M17 7l1.4-1.4"
                          "M12 8a4 4 0 1 0 0 8zM12 8a4 4 0 0 1 0 8")
TAZU_ICON(sun, "M12 8a4 4 0 1 1 0 8a4 4 0 1 1 0-8zM12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4"
               "M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4")
TAZU_ICON(textSize, "M3 19l5-13l5 13M5 14h6M15 19l3-8l3 8M16 16.5h4")
TAZU_ICON(roundedCorner, "M4 20v-8a8 8 0 0 1 8-8h8")
TAZU_ICON(density, "M4 6h16M4 10h16M4 14h16M4 18h16")
TAZU_ICON(agenda, "M4 4h16v7H4zM4 14h16v6H4z")
TAZU_ICON(font, "M5 20l6-16h2l6 16M7.5 14h9")
TAZU_ICON(timer, "M12 8a6.5 6.5 0 1 1 0 13a6.5 6.5 0 1 1 0-13zM12 11v3.5l2 1.5M10 3h4M12 3v2")
TAZU_ICON(sparkle, "M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8zM18.5 15.5l.8 2.2 2.2.8-2.2.8-.8 2.2"
                   "-.8-2.2-2.2-.8 2.2-.8z")
TAZU_ICON(dashboard, "M4 4h7v9H4zM13 4h7v5h-7zM13 11h7v9h-7zM4 15h7v5H4z")
TAZU_ICON(motionOff, "M3 12h4l3-7 4 14 3-7h4M3 3l18 18")
TAZU_ICON(blur, "M12 3c3 4 6 7 6 11a6 6 0 0 1-12 0c0-4 3-7 6-11zM9 14h6M10 17h4")
TAZU_ICON(swipeLeft, "M20 12H6M10 7l-5 5 5 5M20 7v10")
TAZU_ICON(swipeRight, "M4 12h14M14 7l5 5-5 5M4 7v10")
TAZU_ICON(apps, "M5 5h3v3H5zM10.5 5h3v3h-3zM16 5h3v3h-3zM5 10.5h3v3H5zM10.5 10.5h3v3h-3zM16 10.5h3v3h-3zM5 16h3v3H5z"
                "M10.5 16h3v3h-3zM16 16h3v3h-3z")
TAZU_ICON(face, "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM9 10h.01M15 10h.01M8.5 14.5c1.8 2 5.2 2 7 0")
TAZU_ICON(formatSize, "M9 19V5M3 5h12M15 19v-8M11 11h8")
TAZU_ICON(sidebar, "M4 4h16v16H4zM10 4v16")
TAZU_ICON(share,
          "M18 3a3 3 0 1 1 0 6a3 3 0 1 1 0-6zM6 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6zM18 15a3 3 0 1 1 0 6a3 3 0 1 1 0-6z"
          "M8.6 13.5l6.8 4M15.4 6.5l-6.8 4")
TAZU_ICON(eyedropper, "M14 4l6 6M16.5 2.5l5 5-3 3-5-5zM13.5 7.5L5 16v3h3l8.5-8.5")

#undef TAZU_ICON

} // namespace tazu::AppearanceIcons
