/*
 * Builds stroked icons by wrapping SVG path data in a fixed 24-unit document. Each named icon is
 * made by outlined() on its first call and kept in a function-local static, so later calls return
 * it without making the SVG again.
 */
#include "app/ui/widgets/wallpaper_icons.h"

#include <QByteArray>

namespace tazu::WallpaperIcons {

// The path goes between the quotes of the d attribute unescaped, so it must hold plain path data
// with no double quote.
Icon outlined(const char *path) {
    return Icon::fromSvg(QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d=")") +
                         path +
                         R"(" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round")"
                         R"( stroke-linejoin="round"/></svg>)");
}

Icon crop() {
    static const Icon icon = outlined("M6 2v14a2 2 0 0 0 2 2h14M2 6h14a2 2 0 0 1 2 2v14");
    return icon;
}

Icon palette() {
    // The h.01 strokes are almost without length; their round caps turn them into dots 1.8 units
    // wide.
    static const Icon icon = outlined("M12 3a9 9 0 1 0 0 18c1.1 0 1.7-.8 1.7-1.7 0-.5-.2-.9-.5-1.2-.3-.3-.5-.7-.5-1.2"
                                      " 0-.9.8-1.7 1.7-1.7H16a5 5 0 0 0 5-5c0-4-4-7.2-9-7.2zM7.5 12h.01M9.5 7.5h.01"
                                      "M14.5 7.5h.01M17 11.5h.01");
    return icon;
}

Icon wallpaper() {
    static const Icon icon = outlined("M4 9V5a1 1 0 0 1 1-1h4M15 4h4a1 1 0 0 1 1 1v4M20 15v4a1 1 0 0 1-1 1h-4"
                                      "M9 20H5a1 1 0 0 1-1-1v-4M7 16l3.5-4 2.5 3 1.5-1.5L17 16M15 8.5h.01");
    return icon;
}

Icon people() {
    // The head is two half-circle arcs, because an SVG arc that ends where it starts draws
    // nothing.
    static const Icon icon = outlined("M9 4a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7zM2.5 20c0-3.3 2.9-5.5 6.5-5.5"
                                      "s6.5 2.2 6.5 5.5M16 4.3a3.5 3.5 0 0 1 0 6.4M18 14.8c2.1.7 3.5 2.6 3.5 5.2");
    return icon;
}

Icon zoom() {
    static const Icon icon = outlined("M10.5 4a6.5 6.5 0 1 1 0 13a6.5 6.5 0 1 1 0-13z"
                                      "M15.5 15.5L20 20M10.5 8v5M8 10.5h5");
    return icon;
}

Icon gif() {
    static const Icon icon = outlined("M4 5h16a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1z"
                                      "M10 10H8v4h2v-2M13 10v4M16 14v-4h2M16 12h1.5");
    return icon;
}

} // namespace tazu::WallpaperIcons
