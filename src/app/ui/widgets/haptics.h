#pragma once

#include <functional>

namespace tazu {

enum class HapticKind { light, medium, heavy, selection };

// Haptic feedback in four strengths, obeying one process-wide switch that
// the appearance sets. A desktop has no haptic device, so the feedback goes
// to a sink that does nothing unless a test puts its own in.
class Haptics final {
public:
    using Sink = std::function<void(HapticKind)>;

    Haptics() = delete;

    static void setEnabled(bool on);
    [[nodiscard]] static bool enabled();
    // None: the desktop's, which gives nothing.
    static void setSink(Sink sink);

    static void light();
    static void medium();
    static void heavy();
    static void selection();
};

} // namespace tazu
