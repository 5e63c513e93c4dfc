#pragma once

#include "app/ui/kit/icon.h"

namespace tazu::SettingsIcons {

// The icons of the settings sections that the kit's set lacks.
[[nodiscard]] Icon note();
[[nodiscard]] Icon ringingBell();
[[nodiscard]] Icon storage();
[[nodiscard]] Icon cleaning();
[[nodiscard]] Icon memoryCard();
[[nodiscard]] Icon speaker();
// The own-server section's: show and hide the password, switch servers.
[[nodiscard]] Icon eye();
[[nodiscard]] Icon eyeOff();
[[nodiscard]] Icon swap();

} // namespace tazu::SettingsIcons
