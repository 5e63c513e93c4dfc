/*
 * Fills an emoji picker config from the host's theme as it is at the call, so a later theme change
 * needs a new config.
 */
#include "app/ui/chat/reactions/tazu_emoji_config.h"

#include "app/look/app_theme.h"
#include "app/ui/kit/theme_manager.h"

namespace tazu {

EmojiPickerConfig tazuEmojiConfig(const QWidget *host, int height, bool backspace) {
    const AppTheme &theme = ThemeManager::of(host);
    // fromRgba keeps the alpha of the packed colour, which the plain QColor(QRgb) constructor
    // would drop.
    const QColor surface = QColor::fromRgba(theme.scheme.surface);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor muted = QColor::fromRgba(theme.colors.muted);
    // Fields not assigned below, such as the font family, keep the config's defaults.
    EmojiPickerConfig config;
    config.height = height;
    config.backspace = backspace;
    config.background = config.categoryBackground = config.bottomBarBackground = config.buttonBackground =
        config.searchBackground = config.toneDialogBackground = surface;
    config.indicator = config.selectedIcon = config.backspaceIcon = primary;
    config.icon = config.buttonIcon = config.searchButtons = config.toneIndicator = muted;
    return config;
}

} // namespace tazu
