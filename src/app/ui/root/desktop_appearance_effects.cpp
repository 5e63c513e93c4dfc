/*
 * Passes each appearance setting on to the part that carries it out; the font and the tray icon
 * run as detached tasks, so those calls do not wait for the result.
 */
#include "app/ui/root/desktop_appearance_effects.h"

#include "app/look/chat_fonts.h"
#include "app/look/desktop_settings.h"
#include "app/ui/root/apply_app_icon.h"
#include "app/ui/widgets/haptics.h"
#include "util/detached.h"

namespace tazu {

void DesktopAppearanceEffects::ensureFont(ChatFont font) {
    startDetached(ChatFonts::bundle().ensure(font), QStringLiteral("шрифт"));
}

void DesktopAppearanceEffects::applyAppIcon(AppIconStyle style) {
    // The qualifier is needed: the unqualified name would find this method.
    startDetached(tazu::applyAppIcon(style), QStringLiteral("значок трея"));
}

QCoro::Task<std::optional<QRgb>> DesktopAppearanceEffects::readSystemAccent() {
    return tazu::readSystemAccent();
}

void DesktopAppearanceEffects::setHaptics(bool on) {
    Haptics::setEnabled(on);
}

} // namespace tazu
