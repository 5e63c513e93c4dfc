#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/nav/settings_section.h"

#include <QString>

namespace tazu {

// What the menu shows of a section; the title also heads its page.
struct SettingsSectionFace final {
    QString title;
    QString subtitle;
    Icon icon;
};

[[nodiscard]] SettingsSectionFace faceOf(SettingsSection section);

} // namespace tazu
