#pragma once

namespace tazu {

// One page of the settings.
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

} // namespace tazu
