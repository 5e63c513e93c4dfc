#pragma once

#include <QString>

namespace tazu {

// The bundle's tray picture in the program's data folder: the program's face in the
// tray and on its notifications.
[[nodiscard]] QString bundleTrayPicture();

} // namespace tazu
