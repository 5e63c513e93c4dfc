#pragma once

#include "app/ui/widgets/emoji/emoji_table.h"

#include <QColor>
#include <QString>

#include <chrono>

namespace tazu {

// Every setting of the emoji picker. The defaults are the picker's own
// sizes and texts on a plain light surface; the chat screen colours it
// from the theme.
struct EmojiPickerConfig final {
    // The whole picker.
    int height = 280;
    bool onlyDrawable = true;
    // Emoji are drawn in this family first: fallback alone picks text-style
    // glyphs (a black heart) from ordinary fonts.
    QString family = QStringLiteral("Noto Color Emoji");

    // The grid.
    int columns = 9;
    int largestEmoji = 28;
    QColor background = QColor(0xFF, 0xFF, 0xFF);
    int recentCount = 36;
    QString emptyRecentText = QStringLiteral("Здесь появятся недавние");
    QColor emptyRecentColour = QColor(0x9E, 0x9E, 0x9E);
    int emptyRecentPx = 15;

    // The category bar.
    int categoryBarHeight = 46;
    std::chrono::milliseconds tabChange{300};
    EmojiCategory firstCategory = EmojiCategory::smileys;
    QColor categoryBackground = QColor(0xFF, 0xFF, 0xFF);
    QColor indicator = QColor(0x3D, 0x5A, 0xFE);
    QColor icon = QColor(0x8A, 0x8F, 0x98);
    QColor selectedIcon = QColor(0x3D, 0x5A, 0xFE);
    QColor backspaceIcon = QColor(0x3D, 0x5A, 0xFE);
    QColor divider = Qt::transparent;

    // The bottom bar.
    bool backspace = true;
    QColor bottomBarBackground = QColor(0xFF, 0xFF, 0xFF);
    QColor buttonBackground = QColor(0xFF, 0xFF, 0xFF);
    QColor buttonIcon = QColor(0x8A, 0x8F, 0x98);

    // The search view.
    QColor searchBackground = QColor(0xFF, 0xFF, 0xFF);
    QColor searchButtons = QColor(0x8A, 0x8F, 0x98);
    QString searchHint = QStringLiteral("Найти смайлик");

    // Skin tones.
    bool skinTones = true;
    QColor toneDialogBackground = QColor(0xFF, 0xFF, 0xFF);
    QColor toneIndicator = QColor(0x8A, 0x8F, 0x98);
};

} // namespace tazu
