#pragma once

namespace tazu {

// Keeps the desktop's screensaver away while at least one holder lives:
// one count for the whole process over org.freedesktop.ScreenSaver. The
// first holder inhibits and the last one releases, also when the desktop
// answers only after that; every D-Bus error is ignored (no bus, no service).
class KeepAwake final {
public:
    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;
};

} // namespace tazu
