/*
 * Builds line icons from SVG path data. The macro turns each name and path into a function that
 * keeps its Icon in a local static and returns a copy of it, so later calls do not parse the path
 * again. The language makes that first initialisation safe when threads race for it.
 */
#include "app/ui/settings/settings_icons.h"

#include "app/ui/widgets/wallpaper_icons.h"

namespace tazu::SettingsIcons {

// Each glyph is made once, on first use.
#define TAZU_ICON(name, path)                                                                                          \
    Icon name() {                                                                                                      \
        static const Icon icon = WallpaperIcons::outlined(path);                                                       \
        return icon;                                                                                                   \
    }

// Where a path spans two literals, they join with nothing between them. That works because each
// second part starts with a command letter: "5 4" and "M21.5" give "5 4M21.5". A split between two
// numbers would need its own space.
TAZU_ICON(note, "M9 18V5l11-2v13M9 18a3 3 0 1 1-6 0a3 3 0 1 1 6 0zM20 16a3 3 0 1 1-6 0a3 3 0 1 1 6 0z")
TAZU_ICON(ringingBell, "M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15zM10 20.5a2 2 0 0 0 4 0M2.5 8.5A9 9 0 0 1 5 4"
                       "M21.5 8.5A9 9 0 0 0 19 4")
TAZU_ICON(storage, "M4 5h16v4H4zM4 10h16v4H4zM4 15h16v4H4zM7 7h.01M7 12h.01M7 17h.01")
TAZU_ICON(cleaning, "M14 3l-3 7M6 10h10l2 11H4zM9 15v6M13 15v6")
TAZU_ICON(memoryCard, "M8 3h10a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V7zM9 7v3M12 7v3M15 7v3")
TAZU_ICON(speaker, "M6 3h12a1 1 0 0 1 1 1v16a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1zM12 10a4 4 0 1 1 0 8"
                   "a4 4 0 1 1 0-8zM12 6h.01")
TAZU_ICON(eye, "M2 12s3.5-7 10-7s10 7 10 7s-3.5 7-10 7S2 12 2 12zM12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6z")
TAZU_ICON(eyeOff, "M3 3l18 18M10.6 6.1A9 9 0 0 1 12 6c6.5 0 10 6 10 6a17 17 0 0 1-3.2 3.9M6.6 6.6C3.9 8.3 2 12 2 12"
                  "s3.5 6 10 6c1.9 0 3.5-.5 4.9-1.3M9.9 9.9a3 3 0 0 0 4.2 4.2")
TAZU_ICON(swap, "M7 4L3 8l4 4M3 8h14M17 12l4 4l-4 4M21 16H7")

#undef TAZU_ICON

} // namespace tazu::SettingsIcons
