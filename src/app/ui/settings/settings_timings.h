#pragma once

#include <chrono>

namespace tazu {

// The time limits of the settings sections, shrunk by tests.
struct SettingsTimings {
    // One opening of a microphone or a camera so that the engine learns its name.
    std::chrono::milliseconds deviceProbe;
    // Listing the microphones, cameras and outputs.
    std::chrono::milliseconds deviceListing;
};

inline constexpr SettingsTimings kSettingsTimings{std::chrono::seconds(30), std::chrono::seconds(10)};

} // namespace tazu
