#pragma once

#include <optional>

namespace tazu {

// How the signed-in window lays out its pages: two panes (the chat list
// beside the top page) from kWideFrom on, one pane below that.
struct HomeLayout final {
    static constexpr double kWideFrom = 820;
    static constexpr double kMinList = 260;
    static constexpr double kMaxList = 640;
    // What the top page keeps at least beside the list.
    static constexpr double kDetailReserve = 380;

    [[nodiscard]] static bool wideAt(double windowWidth) { return windowWidth >= kWideFrom; }
    // The list's width in the two-pane layout for a preferred width, or none.
    [[nodiscard]] static double listWidthFor(std::optional<double> pref, double windowWidth);
};

} // namespace tazu
