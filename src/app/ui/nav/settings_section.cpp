/*
 * Gives a settings section its text form.
 */
#include "app/ui/nav/settings_section.h"

namespace tazu {

QString textForm(SettingsSection section) {
    // Indexed by the enum's value, so both orders must match: media is 4.
    static const std::array<const char *, kSettingsSections.size()> names{
        "profile", "accounts", "notifications", "appearance", "media", "security", "calls", "host", "about"};
    return QStringLiteral("SettingsSection.") + QLatin1String(names[static_cast<std::size_t>(section)]);
}

} // namespace tazu
