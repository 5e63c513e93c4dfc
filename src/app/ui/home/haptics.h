#pragma once

namespace tazu {

// Haptic feedback, obeying one process-wide switch that the appearance sets.
// A desktop gives no feedback, so only the switch is kept here.
class Haptics final {
public:
    Haptics() = delete;

    static void setEnabled(bool on);
    [[nodiscard]] static bool enabled();
};

} // namespace tazu
