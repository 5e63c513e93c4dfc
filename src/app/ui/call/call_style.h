#pragma once

#include <QColor>
#include <QRgb>

#include <chrono>

// Sizes, colours and timings of the call screen and bar, in logical px and ms.
namespace tazu::call_style {

using namespace std::chrono_literals;

// Every text of the call lies on dark colours or video under scrims.
constexpr QRgb kText = 0xffffffff;
constexpr QRgb kTextVariant = 0xd9ffffff;
constexpr QRgb kRed = 0xffd32f2f;
constexpr QRgb kGreen = 0xff2e7d32;
constexpr QRgb kAmber = 0xffffc857;
// The icon on a white (highlighted) button.
constexpr QRgb kDarkIcon = 0xff1c1c22;
constexpr QRgb kQuietFill = 0x33ffffff;
constexpr QRgb kPillFill = 0x73000000;

// The backdrop's colours by phase, top left to bottom right; white text
// stays above 4.5:1 on each.
constexpr QRgb kRinging[3] = {0xff1e3a8a, 0xff3b2a86, 0xff4c1d95};
constexpr QRgb kActive[3] = {0xff14532d, 0xff115e59, 0xff1e3a8a};
constexpr QRgb kEnded[3] = {0xff3f3f46, 0xff2f3136, 0xff18181b};
constexpr auto kBackdropCycle = 9000ms;
constexpr auto kBackdropFade = 700ms;

// The bar of a minimised call.
constexpr int kBarHeight = 40;
constexpr QRgb kBarActive = kGreen;
constexpr QRgb kBarOther = 0xff1e4fd8;

// Round buttons.
constexpr int kButton = 60;
constexpr int kButtonIcon = 28;
constexpr int kButtonLabelMin = 76;
constexpr int kButtonLabelMax = 116;
constexpr int kButtonLabelGap = 8;
constexpr int kButtonLabelPx = 13;
constexpr double kButtonPulseScale = 1.08;
constexpr auto kButtonPulse = 1100ms;
constexpr int kBadge = 18;
constexpr int kIconButton = 40;
constexpr int kIconButtonIcon = 24;

// The screen's column.
constexpr int kTopBarHeight = 52;
constexpr int kControlsAbove = 18;
constexpr int kControlsBelow = 28;
constexpr int kHintBoxMaxWidth = 520;
constexpr int kSidePadding = 16;
constexpr int kNamePx = 28;
constexpr int kCompactNamePx = 20;
constexpr int kStatusPx = 16;
constexpr int kHintPx = 14;
constexpr int kPillPx = 13;
constexpr int kAvatarMax = 150;
constexpr double kAvatarShare = 0.2;
constexpr auto kPulseCycle = 2200ms;
constexpr double kPulseGrowth = 1.6;
constexpr int kPulseAlpha = 41; // 16 % white

// The own preview over the screen.
constexpr int kPreviewInset = 14;
constexpr int kPreviewTop = 64;
constexpr int kPreviewWide = 150;
constexpr int kPreviewNarrow = 104;
constexpr int kPreviewWideFrom = 600;
constexpr double kPreviewAspect = 1.4;
constexpr double kPreviewRadius = 12;

// The devices panel.
constexpr int kPanelMaxWidth = 460;
constexpr double kPanelMaxHeight = 0.75;
constexpr int kVeilAlpha = 138; // 54 % black

// The screen picker.
constexpr int kPickerWidth = 620;
constexpr int kPickerHeight = 440;
constexpr int kTileMaxWidth = 200;
constexpr double kTileAspect = 1.3;

// 0 → 1 → 0 over one loop: a cycle that runs forward and back.
[[nodiscard]] constexpr double backAndForth(double t) {
    return t < 0.5 ? 2 * t : 2 * (1 - t);
}

} // namespace tazu::call_style
