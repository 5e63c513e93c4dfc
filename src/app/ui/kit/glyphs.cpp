#include "app/ui/kit/glyphs.h"

namespace tazu::Glyphs {

namespace {

QByteArray stroked(const char *path, const char *width = "2") {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d=")") + path +
           R"(" fill="none" stroke="#000" stroke-width=")" + width +
           R"(" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
}

QByteArray filled(const char *path) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d=")") + path +
           R"("/></svg>)";
}

// One path, outlined or filled.
Icon either(const char *path, bool fill) {
    return Icon::fromSvg(fill ? filled(path) : stroked(path, "1.8"));
}

constexpr auto kChat = "M4 5.5A2.5 2.5 0 0 1 6.5 3h11A2.5 2.5 0 0 1 20 5.5v8a2.5 2.5 0 0 1-2.5 2.5H10l-4.5 4v-4H6.5"
                       "A2.5 2.5 0 0 1 4 13.5z";
constexpr auto kPerson = "M12 3a4 4 0 1 1 0 8a4 4 0 1 1 0-8zM4 20c0-3.6 3.6-6 8-6s8 2.4 8 6z";
constexpr auto kGear = "M10.3 2.5h3.4l.5 2.6 1.9.8 2.2-1.5 2.4 2.4-1.5 2.2.8 1.9 2.6.5v3.4l-2.6.5-.8 1.9 1.5 2.2"
                       "-2.4 2.4-2.2-1.5-1.9.8-.5 2.6h-3.4l-.5-2.6-1.9-.8-2.2 1.5-2.4-2.4 1.5-2.2-.8-1.9-2.6-.5"
                       "v-3.4l2.6-.5.8-1.9-1.5-2.2 2.4-2.4 2.2 1.5 1.9-.8zM12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z";

} // namespace

Icon back() {
    static const Icon icon = Icon::fromSvg(stroked("M19 12H5M11 6l-6 6 6 6"));
    return icon;
}

Icon check() {
    static const Icon icon = Icon::fromSvg(stroked("M5 12.5l4.5 4.5L19 7.5", "2.4"));
    return icon;
}

Icon dropDown() {
    static const Icon icon = Icon::fromSvg(filled("M7 10h10l-5 5z"));
    return icon;
}

Icon plus() {
    static const Icon icon = Icon::fromSvg(stroked("M12 5v14M5 12h14"));
    return icon;
}

Icon chat(bool fill) {
    static const Icon outline = either(kChat, false);
    static const Icon solid = either(kChat, true);
    return fill ? solid : outline;
}

Icon person(bool fill) {
    static const Icon outline = either(kPerson, false);
    static const Icon solid = either(kPerson, true);
    return fill ? solid : outline;
}

Icon settings(bool fill) {
    static const Icon outline = either(kGear, false);
    // The hole stays open when filled.
    static const Icon solid = Icon::fromSvg(QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                                                       R"(<path fill-rule="evenodd" d=")") +
                                            kGear + R"("/></svg>)");
    return fill ? solid : outline;
}

Icon bookmark() {
    static const Icon icon = Icon::fromSvg(filled("M6 3h12a1 1 0 0 1 1 1v17l-7-4.5L5 21V4a1 1 0 0 1 1-1z"));
    return icon;
}

namespace {

constexpr auto kPin = "M9 3h6l-1 6 3 3v2h-4v6l-1 1-1-1v-6H7v-2l3-3z";

Icon stroke(const char *path) {
    return Icon::fromSvg(stroked(path));
}

} // namespace

Icon menu() {
    static const Icon icon = stroke("M4 7h16M4 12h16M4 17h16");
    return icon;
}

Icon pin(bool fill) {
    static const Icon outline = either(kPin, false);
    static const Icon solid = either(kPin, true);
    return fill ? solid : outline;
}

Icon mute(bool muted) {
    static const Icon sound = stroke("M4 9h4l5-4v14l-5-4H4zM16.5 8.5a5 5 0 0 1 0 7");
    static const Icon silent = stroke("M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6");
    return muted ? sound : silent;
}

Icon read() {
    static const Icon icon = stroke("M4 5.5A2.5 2.5 0 0 1 6.5 3h11A2.5 2.5 0 0 1 20 5.5v8a2.5 2.5 0 0 1-2.5 2.5H10"
                                    "l-4.5 4v-4H6.5A2.5 2.5 0 0 1 4 13.5zM8.5 9.5l2.5 2.5 4.5-4.5");
    return icon;
}

Icon folder() {
    static const Icon icon = stroke("M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5"
                                    "h-15A1.5 1.5 0 0 1 3 17.5z");
    return icon;
}

Icon edit() {
    static const Icon icon = stroke("M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4");
    return icon;
}

Icon lock() {
    static const Icon icon = stroke("M6 11h12v9H6zM8.5 11V8a3.5 3.5 0 0 1 7 0v3");
    return icon;
}

Icon groupAdd() {
    static const Icon icon = stroke("M9 4a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7zM2.5 20c0-3.3 2.9-5.5 6.5-5.5s6.5 2.2 "
                                    "6.5 5.5zM19 8v6M16 11h6");
    return icon;
}

Icon moon() {
    static const Icon icon = stroke("M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z");
    return icon;
}

Icon clock() {
    static const Icon icon = stroke("M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM12 7v5l3 2");
    return icon;
}

Icon bellOff() {
    static const Icon icon = stroke("M6 17V11a6 6 0 0 1 10-4.5M18 11v6H8M10 20h4M4 4l16 16");
    return icon;
}

Icon update() {
    static const Icon icon = stroke("M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM12 7.5v8M8.5 12.5l3.5 3.5 3.5-3.5");
    return icon;
}

Icon tag() {
    static const Icon icon = stroke("M3.5 12.5V4h8.5l8.5 8.5-8.5 8.5zM8 7.5a1 1 0 1 1 0 2a1 1 0 1 1 0-2z");
    return icon;
}

Icon close() {
    static const Icon icon = stroke("M6 6l12 12M18 6L6 18");
    return icon;
}

Icon tune() {
    static const Icon icon = stroke("M4 7h10M18 7h2M4 17h2M10 17h10M16 5v4M8 15v4");
    return icon;
}

Icon search() {
    static const Icon icon = stroke("M10.5 4a6.5 6.5 0 1 1 0 13a6.5 6.5 0 1 1 0-13zM15.3 15.3L20 20");
    return icon;
}

} // namespace tazu::Glyphs
