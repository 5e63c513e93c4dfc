#pragma once

#include "app/look/app_icon_style.h"
#include "app/look/chat_font.h"

#include <QCoroTask>
#include <QRgb>

#include <optional>

namespace tazu {

// What the appearance model sets going outside itself: font files, the
// tray icon, the desktop accent and the haptic switch. The application
// root hands in the real ones; tests a recorder.
class AppearanceEffects {
public:
    virtual ~AppearanceEffects() = default;

    // Starts loading the font's files; nobody awaits it, and it never fails.
    virtual void ensureFont(ChatFont font) = 0;
    // Starts making `style` the tray icon; nobody awaits it, and it never fails.
    virtual void applyAppIcon(AppIconStyle style) = 0;
    // The desktop accent colour, none when unknown; never fails.
    [[nodiscard]] virtual QCoro::Task<std::optional<QRgb>> readSystemAccent() = 0;
    // The process-wide switch that haptic feedback obeys.
    virtual void setHaptics(bool on) = 0;
};

} // namespace tazu
