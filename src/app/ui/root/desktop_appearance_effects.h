#pragma once

#include "app/look/appearance_effects.h"

namespace tazu {

// What the appearance sets on this desktop: the bundle's chat fonts, the
// tray icon, the GNOME accent colour and the haptic switch.
class DesktopAppearanceEffects final : public AppearanceEffects {
public:
    void ensureFont(ChatFont font) override;
    void applyAppIcon(AppIconStyle style) override;
    [[nodiscard]] QCoro::Task<std::optional<QRgb>> readSystemAccent() override;
    void setHaptics(bool on) override;
};

} // namespace tazu
