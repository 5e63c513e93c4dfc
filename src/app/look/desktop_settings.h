#pragma once

#include <QCoroTask>
#include <QRgb>

#include <optional>

namespace tazu {

// The GNOME desktop's own look, read through the external `gsettings`:
// each gives none when the program is missing, fails, or the desktop does
// not say, and prints a line for a failure to run it.

// The accent colour the user chose for the desktop.
[[nodiscard]] QCoro::Task<std::optional<QRgb>> readSystemAccent();
// Whether the desktop prefers dark windows.
[[nodiscard]] QCoro::Task<std::optional<bool>> readSystemDark();
// Whether the desktop asks for animations; false means reduced motion.
[[nodiscard]] QCoro::Task<std::optional<bool>> readSystemAnimations();

} // namespace tazu
