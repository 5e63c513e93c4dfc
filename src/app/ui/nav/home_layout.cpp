/*
 * Turns a window width and an optional preference into the chat list's width.
 */
#include "app/ui/nav/home_layout.h"

#include <algorithm>

namespace tazu {

namespace {

constexpr double kListShare = 0.32;
constexpr double kMinDefaultList = 300;
constexpr double kMaxDefaultList = 420;

} // namespace

double HomeLayout::listWidthFor(std::optional<double> pref, double windowWidth) {
    const double most = std::clamp(windowWidth - kDetailReserve, kMinList, kMaxList);
    const double fallback = std::clamp(kListShare * windowWidth, kMinDefaultList, kMaxDefaultList);
    // At 820 wide with no preference, `most` is 440 and 262.4 rises to 300.
    return std::clamp(pref.value_or(fallback), kMinList, most);
}

} // namespace tazu
