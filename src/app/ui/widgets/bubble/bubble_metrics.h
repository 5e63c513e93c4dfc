#pragma once

#include "app/look/chat_style.h"

#include <QFont>
#include <QString>

namespace tazu {

// Sizes and fonts the bubble's layout and its painter share.
namespace BubbleMetrics {

inline constexpr double kMetaPx = 12;
inline constexpr double kMetaGap = 3;
inline constexpr double kMetaHeight = 16;
inline constexpr double kClockIcon = 14;
inline constexpr double kTickIcon = 16;
inline constexpr double kErrorIcon = 15;
inline constexpr double kCallIcon = 15;
inline constexpr double kCallLinePx = 13;
inline constexpr double kCallButton = 40;
inline constexpr double kCallIconGap = 4;
inline constexpr double kCallClock = 13;
inline constexpr double kCallError = 14;
inline constexpr double kStickerQuoteRadius = 12;
inline constexpr double kQuoteBar = 3;
inline constexpr double kQuoteRadius = 4;
inline constexpr double kQuotePadH = 8;
inline constexpr double kQuotePadV = 4;
inline constexpr double kQuoteFill = 0.10;
inline constexpr int kForwardedLines = 2;

// The chat font at `px` times nothing (sizes already scaled by the caller).
[[nodiscard]] QFont font(const ChatStyle &style, double px, QFont::Weight weight = QFont::Normal, bool italic = false);
// The label scale: the text size over its default.
[[nodiscard]] double scale(const ChatStyle &style);
[[nodiscard]] QFont authorFont(const ChatStyle &style);
[[nodiscard]] QFont forwardedFont(const ChatStyle &style);
[[nodiscard]] QFont quoteAuthorFont(const ChatStyle &style);
[[nodiscard]] QFont quoteTextFont(const ChatStyle &style);
[[nodiscard]] QFont metaFont(const ChatStyle &style, bool italic);
[[nodiscard]] QFont bodyFont(const ChatStyle &style, bool italic);
// Line height of the body by density.
[[nodiscard]] double lineHeight(MessageDensity density);

inline const QString kEdited = QStringLiteral("изм. ");

// The forwarded label cut to its lines within `width`.
[[nodiscard]] QStringList forwardedLines(const QString &label, const ChatStyle &style, double width);

} // namespace BubbleMetrics

} // namespace tazu
