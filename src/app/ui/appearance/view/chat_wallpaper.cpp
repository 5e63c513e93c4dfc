/*
 * Paints a vertical gradient over the whole widget, from the theme's background at the top to
 * background2 at the bottom. The colours are read at each paint, so nothing is cached here.
 */
#include "app/ui/appearance/view/chat_wallpaper.h"

#include "app/ui/kit/theme_manager.h"

#include <QLinearGradient>
#include <QPainter>

namespace tazu {

ChatWallpaper::ChatWallpaper(std::optional<qint64> chatId, QWidget *parent) : QWidget(parent), _chatId(chatId) {}

void ChatWallpaper::paintEvent(QPaintEvent *) {
    const TazuColors &colours = ThemeManager::of(this).colors;
    QLinearGradient fill(rect().topLeft(), rect().bottomLeft());
    fill.setColorAt(0, QColor::fromRgba(colours.background));
    fill.setColorAt(1, QColor::fromRgba(colours.background2));
    QPainter(this).fillRect(rect(), fill);
}

} // namespace tazu
