#pragma once

#include <QString>

#include <array>

namespace tazu {

// One page of the settings, in the menu's order.
enum class SettingsSection {
    profile,
    accounts,
    notifications,
    appearance,
    media,
    security,
    calls,
    host,
    about,
};

// Every section in the menu's order.
inline constexpr std::array<SettingsSection, 9> kSettingsSections{
    SettingsSection::profile,    SettingsSection::accounts, SettingsSection::notifications,
    SettingsSection::appearance, SettingsSection::media,    SettingsSection::security,
    SettingsSection::calls,      SettingsSection::host,     SettingsSection::about,
};

// "SettingsSection.profile".
[[nodiscard]] QString textForm(SettingsSection section);

} // namespace tazu
