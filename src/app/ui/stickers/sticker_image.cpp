/*
 * Paints the sticker glyph in the theme's muted colour, centred in a fixed square. The media's
 * name serves as the accessible name.
 */
#include "app/ui/stickers/sticker_image.h"

#include "app/data/media_ref.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QtMath>

namespace tazu {

namespace {

// The mark fills this share of the box.
constexpr double kMarkShare = 0.4;

} // namespace

StickerImage::StickerImage(Providers &, const MediaRef &media, double size, QWidget *parent) : QWidget(parent) {
    // Rounded up to whole pixels: 99.2 gives 100, and a negative size gives 0.
    const int side = qCeil(std::max(0.0, size));
    setFixedSize(side, side);
    setAccessibleName(media.name.isEmpty() ? QStringLiteral("Стикер") : media.name);
}

void StickerImage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height()) * kMarkShare;
    // In a 100 pixel box the mark is 40 wide and starts at 30, 30.
    const QRectF mark(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    Glyphs::sticker().paint(painter, mark, QColor::fromRgba(ThemeManager::of(this).colors.muted));
}

} // namespace tazu
