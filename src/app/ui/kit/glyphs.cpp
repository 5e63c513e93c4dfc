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

Icon password() {
    static const Icon icon = Icon::fromSvg(
        stroked("M3 7h18v10H3zM7 10v4M5.3 11l3.4 2M5.3 13l3.4-2M12 10v4M10.3 11l3.4 2M10.3 13l3.4-2M16 14h3", "1.6"));
    return icon;
}

Icon timer() {
    static const Icon icon = stroke("M12 6a7.5 7.5 0 1 1 0 15a7.5 7.5 0 1 1 0-15zM12 10v3.5l2.5 1.5M9.5 2.5h5");
    return icon;
}

Icon lockClock() {
    static const Icon icon = stroke("M4 11h10v9H4zM6.5 11V8a2.5 2.5 0 0 1 5 0v3M18 9.5a3.5 3.5 0 1 1 0 7a3.5 3.5 0 "
                                    "1 1 0-7zM18 11.5V13l1 .8");
    return icon;
}

Icon lockOpen() {
    static const Icon icon = stroke("M6 11h12v9H6zM8.5 11V8a3.5 3.5 0 0 1 6.8-1.2");
    return icon;
}

Icon radio(bool on) {
    static const Icon off = Icon::fromSvg(stroked("M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18z"));
    static const Icon chosen = Icon::fromSvg(
        QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" )"
                   R"(fill="none" stroke="#000" stroke-width="2"/><circle cx="12" cy="12" r="5"/></svg>)"));
    return on ? chosen : off;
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

Icon accounts() {
    static const Icon icon = stroke("M10 4a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7zM3.5 20c0-3.3 2.9-5.5 6.5-5.5"
                                    "c1.2 0 2.3.2 3.2.7M16 14v7M19.5 17.5L16 14l-3.5 3.5M20.5 14.5v6");
    return icon;
}

Icon bell() {
    static const Icon icon = stroke("M6 17v-6a6 6 0 0 1 12 0v6zM4.5 17h15M10 20h4");
    return icon;
}

Icon media() {
    static const Icon icon = stroke("M7 3h12a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"
                                    "M3 7v12a2 2 0 0 0 2 2h12M11 7.5v6l4.5-3z");
    return icon;
}

Icon server() {
    static const Icon icon = stroke("M4 4h16v6H4zM4 14h16v6H4zM7.5 7h.01M7.5 17h.01M11 7h5.5M11 17h5.5");
    return icon;
}

Icon info() {
    static const Icon icon = stroke("M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM12 11v5.5M12 7.5h.01");
    return icon;
}

Icon logout() {
    static const Icon icon = stroke("M14 4H6a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h8M10 12h10.5M17 8.5l3.5 3.5-3.5 3.5");
    return icon;
}

Icon checkCircle() {
    static const Icon icon = Icon::fromSvg(filled("M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20zM10.4 16.6l7.1-7.1-1.4-1.4"
                                                  "-5.7 5.7-2.6-2.6-1.4 1.4z"));
    return icon;
}

Icon androidPhone() {
    static const Icon icon = stroke("M8 2.5h8a1.5 1.5 0 0 1 1.5 1.5v16a1.5 1.5 0 0 1-1.5 1.5H8A1.5 1.5 0 0 1 6.5 20"
                                    "V4A1.5 1.5 0 0 1 8 2.5zM6.5 18h11M11 19.8h2");
    return icon;
}

Icon iPhone() {
    static const Icon icon = stroke("M9 2.5h6a3 3 0 0 1 3 3v13a3 3 0 0 1-3 3H9a3 3 0 0 1-3-3v-13a3 3 0 0 1 3-3z"
                                    "M10.5 4.5h3");
    return icon;
}

Icon computer() {
    static const Icon icon = stroke("M3.5 5h17v11h-17zM9 20h6M12 16v4");
    return icon;
}

Icon globe() {
    static const Icon icon = stroke("M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM3 12h18M12 3c2.5 2.5 3.7 5.5 3.7 9"
                                    "s-1.2 6.5-3.7 9M12 3c-2.5 2.5-3.7 5.5-3.7 9s1.2 6.5 3.7 9");
    return icon;
}

Icon mail() {
    static const Icon icon = stroke("M3.5 5.5h17v13h-17zM3.5 6.5l8.5 6.5 8.5-6.5");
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

Icon chevronRight() {
    static const Icon icon = stroke("M9 5l7 7-7 7");
    return icon;
}

Icon doubleCheck() {
    static const Icon icon = Icon::fromSvg(stroked("M2 12.5l4.5 4.5L16 7.5M11 16l1 1 9.5-9.5", "2.2"));
    return icon;
}

Icon errorSign() {
    static const Icon icon =
        Icon::fromSvg(filled("M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20zM11 6.5v7h2v-7zM11 15.5v2h2v-2z"));
    return icon;
}

Icon callOutgoing() {
    static const Icon icon = Icon::fromSvg(stroked("M6 18L18 6M9 6h9v9", "2.2"));
    return icon;
}

Icon callIncoming() {
    static const Icon icon = Icon::fromSvg(stroked("M18 6L6 18M15 18H6V9", "2.2"));
    return icon;
}

Icon phone() {
    static const Icon icon = Icon::fromSvg(filled("M6.6 10.8a15.2 15.2 0 0 0 6.6 6.6l2.2-2.2c.3-.3.7-.4 1-.2 1.1.4"
                                                  " 2.3.6 3.6.6.6 0 1 .4 1 1V20c0 .6-.4 1-1 1A17 17 0 0 1 3 4c0-.6.4-1"
                                                  " 1-1h3.5c.6 0 1 .4 1 1 0 1.3.2 2.5.6 3.6.1.3 0 .7-.2 1z"));
    return icon;
}

Icon videocam() {
    static const Icon icon = Icon::fromSvg(filled("M4 6h11a1 1 0 0 1 1 1v3.5l4-3v9l-4-3V17a1 1 0 0 1-1 1H4a1 1 0 0 1"
                                                  "-1-1V7a1 1 0 0 1 1-1z"));
    return icon;
}

Icon document() {
    static const Icon icon = Icon::fromSvg(stroked("M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8zM14 3v5h5"
                                                   "M9 13h6M9 17h6"));
    return icon;
}

Icon mic() {
    static const Icon icon = Icon::fromSvg(stroked("M12 3a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3zM6 11a6 6 0 0 0"
                                                   " 12 0M12 17v4"));
    return icon;
}

Icon play() {
    static const Icon icon = Icon::fromSvg(filled("M8 5.5v13l10.5-6.5z"));
    return icon;
}

Icon photo() {
    static const Icon icon = Icon::fromSvg(stroked("M5 4h14a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1"
                                                   " 1-1zM4 16l5-5 4 4 2.5-2.5L20 17M15.5 8.5h.01"));
    return icon;
}

Icon folderAdd() {
    static const Icon icon = stroke("M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5"
                                    "h-15A1.5 1.5 0 0 1 3 17.5zM12 10v6M9 13h6");
    return icon;
}

Icon dragHandle() {
    static const Icon icon = stroke("M5 9h14M5 15h14");
    return icon;
}

Icon trash() {
    static const Icon icon = stroke("M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13M10 11v5M14 11v5");
    return icon;
}

Icon addPhoto() {
    static const Icon icon = stroke("M13 5H5.5A1.5 1.5 0 0 0 4 6.5v12A1.5 1.5 0 0 0 5.5 20h12a1.5 1.5 0 0 0 1.5-1.5V11"
                                    "M4 16l4.5-4.5 3.5 3.5 2-2 5 5M18 3v6M15 6h6");
    return icon;
}

Icon brokenImage() {
    static const Icon icon = stroke("M4 5.5A1.5 1.5 0 0 1 5.5 4h13A1.5 1.5 0 0 1 20 5.5V11l-3 2-3-2-3 2-3-2-4 2z"
                                    "M4 16v2.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V15l-3 2-3-2-3 2-3-2z");
    return icon;
}

Icon square() {
    static const Icon icon = stroke("M7 4h10a3 3 0 0 1 3 3v10a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3V7a3 3 0 0 1 3-3z");
    return icon;
}

Icon circle() {
    static const Icon icon = stroke("M12 4a8 8 0 1 1 0 16a8 8 0 1 1 0-16z");
    return icon;
}

Icon pause() {
    static const Icon icon = Icon::fromSvg(filled("M7 5h3.5v14H7zM13.5 5H17v14h-3.5z"));
    return icon;
}

Icon volume(bool on) {
    static const Icon loud =
        Icon::fromSvg(stroked("M4 9.5h3.5L12 5.5v13l-4.5-4H4zM15.5 9a4 4 0 0 1 0 6M18 6.5a7.5 7.5 0 0 1 0 11"));
    static const Icon silent = Icon::fromSvg(stroked("M4 9.5h3.5L12 5.5v13l-4.5-4H4zM16 9.5l5 5M21 9.5l-5 5"));
    return on ? loud : silent;
}

Icon fullScreen(bool on) {
    static const Icon enter = Icon::fromSvg(stroked("M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"));
    static const Icon leave = Icon::fromSvg(stroked("M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5"));
    return on ? leave : enter;
}

Icon playOutline() {
    static const Icon icon =
        Icon::fromSvg(stroked("M12 2.5a9.5 9.5 0 1 1 0 19a9.5 9.5 0 1 1 0-19zM10 8.5v7l5.5-3.5z", "1.6"));
    return icon;
}

Icon smiley() {
    static const Icon icon = stroke("M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM8.5 14.5c1.8 2 5.2 2 7 0M9 9.5v1M15 9.5v1");
    return icon;
}

Icon addReaction() {
    static const Icon icon = stroke("M20.6 10.2A9 9 0 1 1 13.8 3.2M8.5 14.5c1.8 2 5.2 2 7 0M9 9.5v1M15 9.5v1M19 2v6M16 5h6");
    return icon;
}

Icon paw() {
    static const Icon icon = Icon::fromSvg(
        filled("M12 12.5c-3 0-5.5 3.4-5.5 5.6 0 1.7 1.5 2.4 3.1 1.9 1-.3 1.6-.6 2.4-.6s1.4.3 2.4.6c1.6.5 3.1-.2 3.1-1.9 "
               "0-2.2-2.5-5.6-5.5-5.6zM3.7 10.5a1.8 2.2 0 1 0 3.6 0a1.8 2.2 0 1 0-3.6 0zM7.2 6.5a1.8 2.2 0 1 0 3.6 0"
               "a1.8 2.2 0 1 0-3.6 0zM13.2 6.5a1.8 2.2 0 1 0 3.6 0a1.8 2.2 0 1 0-3.6 0zM16.7 10.5a1.8 2.2 0 1 0 3.6 0"
               "a1.8 2.2 0 1 0-3.6 0z"));
    return icon;
}

Icon fastFood() {
    static const Icon icon = stroke("M4 10.5a8 6 0 0 1 16 0zM3.5 13.5h17M5 16.5h14v.5a3 3 0 0 1-3 3H8a3 3 0 0 1-3-3z");
    return icon;
}

Icon running() {
    static const Icon icon =
        stroke("M13 4.8a2 2 0 1 0 4 0a2 2 0 1 0-4 0zM6 12l3-3.5h4l2 3 3 1M13 8.5l-2 5 3 3V21M11 13.5L9 17H5");
    return icon;
}

Icon city() {
    static const Icon icon =
        stroke("M3 21h18M5 21V9h6v12M11 21V4h8v17M8 12v.01M8 15v.01M8 18v.01M14 7.5h2M14 11h2M14 14.5h2M14 18h2");
    return icon;
}

Icon lightBulb() {
    static const Icon icon = stroke("M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1"
                                    "A6 6 0 0 0 12 3z");
    return icon;
}

Icon emojiSymbols() {
    // A hash and a note.
    static const Icon icon = stroke("M3.5 9h7M3.5 13h7M6.5 6l-1 10M9.5 6l-1 10M16 17V5l4 1.5"
                                    "M12 17a2 2 0 1 0 4 0a2 2 0 1 0-4 0z");
    return icon;
}

Icon flag() {
    static const Icon icon = stroke("M5 21V4M5 4h12l-2.5 4 2.5 4H5");
    return icon;
}

Icon backspace() {
    static const Icon icon = stroke("M9 5h10a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H9l-6-7zM12 9.5l5 5M17 9.5l-5 5");
    return icon;
}

Icon reply() {
    static const Icon icon = Icon::fromSvg(filled("M10 9V5l-7 7 7 7v-4.1c5 0 8.5 1.6 11 5.1-1-5-4-10-11-11z"));
    return icon;
}

Icon attach() {
    static const Icon icon = stroke("M16.5 6.5l-8 8a2.1 2.1 0 0 0 3 3l8-8a4.2 4.2 0 0 0-6-6l-8 8a6.4 6.4 0 0 0 9 9l7-7");
    return icon;
}

Icon send() {
    static const Icon icon = stroke("M4 12L20 4l-4 16-4-7zM12 13l8-9");
    return icon;
}

Icon keyboard() {
    static const Icon icon = stroke("M3 6h18v12H3zM7 10h1M11 10h1M15 10h1M8 14h8");
    return icon;
}

Icon arrowDown() {
    static const Icon icon = stroke("M12 5v14M6 13l6 6 6-6");
    return icon;
}

Icon more() {
    static const Icon icon = stroke("M11.5 5h1M11.5 12h1M11.5 19h1");
    return icon;
}

Icon shield() {
    static const Icon icon = stroke("M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z");
    return icon;
}

Icon hourglass() {
    static const Icon icon = stroke("M6 3h12M6 21h12M7 3c0 5 10 5 10 9s-10 4-10 9M17 3c0 5-10 5-10 9s10 4 10 9");
    return icon;
}

Icon copy() {
    static const Icon icon = stroke("M9 9h11v11H9zM5 15H4V4h11v1");
    return icon;
}

Icon forward() {
    static const Icon icon = stroke("M14 5l7 7-7 7M21 12H10c-4 0-7 3-7 7");
    return icon;
}

Icon refresh() {
    static const Icon icon = stroke("M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7");
    return icon;
}

Icon folderOpen() {
    static const Icon icon = stroke("M3 19V5h6l2 2h8v3M3 19l3-9h16l-3 9z");
    return icon;
}

Icon group() {
    static const Icon icon = stroke("M9 4a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7zM2.5 20c0-3.3 2.9-5.5 6.5-5.5s6.5 2.2 "
                                    "6.5 5.5zM16 4.5a3 3 0 0 1 0 6M18 14.5c2 .6 3.5 2.4 3.5 5.5");
    return icon;
}

Icon transfer() {
    static const Icon icon = stroke("M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM9 16V8M6.5 10.5L9 8l2.5 2.5M15 8v8"
                                    "M12.5 13.5L15 16l2.5-2.5");
    return icon;
}

Icon download() {
    static const Icon icon = stroke("M12 4v11M7 10l5 5 5-5M5 19h14");
    return icon;
}

Icon callEnd() {
    // The handset of phone() turned down.
    static const Icon icon = Icon::fromSvg(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path transform="rotate(135 12 12)" )svg"
        R"svg(d="M6.6 10.8a15.2 15.2 0 0 0 6.6 6.6l2.2-2.2c.3-.3.7-.4 1-.2 1.1.4 2.3.6 3.6.6.6 0 1 .4 1 1V20)svg"
        R"svg(c0 .6-.4 1-1 1A17 17 0 0 1 3 4c0-.6.4-1 1-1h3.5c.6 0 1 .4 1 1 0 1.3.2 2.5.6 3.6.1.3 0 .7-.2 1z"/></svg>)svg");
    return icon;
}

Icon videocamOff() {
    static const Icon icon = stroke("M3 3l18 18M10 6h4a1 1 0 0 1 1 1v3.5l5-3.5v10M15 15.5V17a1 1 0 0 1-1 1H4"
                                    "a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h2");
    return icon;
}

Icon micOff() {
    static const Icon icon = stroke("M3 3l18 18M9 5.5a3 3 0 0 1 6 .5v5c0 .4 0 .7-.2 1M9 9v2a3 3 0 0 0 4.5 2.6"
                                    "M6 11a6 6 0 0 0 9.7 4.7M18 11c0 .8-.1 1.5-.4 2.2M12 17v4");
    return icon;
}

Icon flipCamera() {
    static const Icon icon = stroke("M4 8a1 1 0 0 1 1-1h2.5L9 5h6l1.5 2H19a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H5a1 1 0 0 1"
                                    "-1-1zM9 12.5a3 3 0 0 1 5.2-2M15 11.5a3 3 0 0 1-5.2 2M14.5 8.5v2h-2M9.5 15.5v-2h2");
    return icon;
}

Icon screenShare() {
    static const Icon icon = stroke("M3 5h18v12H3zM8 21h8M12 17v4M12 14V8M9 11l3-3 3 3");
    return icon;
}

Icon monitor() {
    static const Icon icon = stroke("M3 5h18v12H3zM8 21h8M12 17v4");
    return icon;
}

Icon window() {
    static const Icon icon = stroke("M4 4h16v16H4zM4 9h16M7 6.5h1M10 6.5h1");
    return icon;
}

Icon palette() {
    static const Icon icon = stroke("M12 3a9 9 0 0 0 0 18c1.4 0 2-1 2-2s-.8-1.5-.8-2.5S14 15 15 15h2a4 4 0 0 0 4-4"
                                    "c0-4.4-4-8-9-8zM7.5 11.5h.01M10 7.5h.01M14.5 7.5h.01M17 11h.01");
    return icon;
}

Icon arrowForward() {
    static const Icon icon = stroke("M4 12h15M13 6l6 6-6 6");
    return icon;
}

Icon link() {
    static const Icon icon = stroke("M10 14a4.5 4.5 0 0 0 6.4 0l3.2-3.2a4.5 4.5 0 0 0-6.4-6.4l-1 1"
                                    "M14 10a4.5 4.5 0 0 0-6.4 0l-3.2 3.2a4.5 4.5 0 0 0 6.4 6.4l1-1");
    return icon;
}

Icon blocked() {
    static const Icon icon = stroke("M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM5.6 5.6l12.8 12.8");
    return icon;
}

Icon colorize() {
    static const Icon icon = Icon::fromSvg(filled("M20.7 5.6l-2.3-2.3a1 1 0 0 0-1.4 0l-3.1 3.1-1.9-1.9-1.4 1.4 1.4 1.4"
                                                  "L3 16.3V21h4.7l9-9 1.4 1.4 1.4-1.4-1.9-1.9 3.1-3.1a1 1 0 0 0 0-1.4z"
                                                  "M6.9 19H5v-1.9l8-8 1.9 1.9z"));
    return icon;
}

Icon qrCode() {
    static const Icon icon = stroke("M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h2v2h-2zM18 18h2v2h-2zM14 18h2"
                                    "M18 14h2");
    return icon;
}

Icon atSign() {
    static const Icon icon = stroke("M16 12a4 4 0 1 1-8 0a4 4 0 1 1 8 0zM16 12v1.5a2.5 2.5 0 0 0 5 0V12a9 9 0 1 0"
                                    "-3.5 7.1");
    return icon;
}

} // namespace tazu::Glyphs
