#pragma once

#include <QString>

namespace tazu {

// The bundle's tray picture beside the executable: the program's face in the
// tray and on its notifications.
[[nodiscard]] QString bundleTrayPicture();

} // namespace tazu
