/*
 * Loads one sticker picture by its media reference and paints it, or a placeholder, in a fixed
 * square. The constructor and setMedia() both go through _start(), which raises _generation and
 * launches a detached _load(). That coroutine fetches, decodes and stores the outcome, unless the
 * widget is gone or a newer load has begun. paintEvent() then works from _picture and _state
 * alone.
 */
#include "app/ui/chat/stickers/sticker_image.h"

#include "app/media/image_tools.h"
#include "app/media/media_service.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "util/detached.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace tazu {

namespace {

constexpr double kPendingShare = 0.7;
constexpr double kPendingRadius = 16;
constexpr double kPendingOpacity = 0.06;
constexpr double kBrokenIconShare = 0.4;

} // namespace

StickerImage::StickerImage(Providers &providers, const MediaRef &media, double size, QWidget *parent)
    : QWidget(parent), _providers(providers), _media(media), _size(size) {
    // The widget has a whole number of pixels, while painting keeps the exact size.
    const int edge = static_cast<int>(std::ceil(size));
    setFixedSize(edge, edge);
    _start();
}

void StickerImage::setMedia(const MediaRef &media) {
    // This also means that a broken sticker is not fetched again for the same id.
    if (media.id == _media.id) {
        return;
    }
    _media = media;
    _start();
}

void StickerImage::_start() {
    _state = State::loading;
    // A size of 80 on a 1.5 scale screen gives a bound of 120.
    const int bound = std::max(1, static_cast<int>(std::ceil(_size * devicePixelRatioF())));
    startDetached(_load(_media, bound, ++_generation), QStringLiteral("стикер"));
}

// Takes the reference by value, since _media may change while the load is suspended.
QCoro::Task<void> StickerImage::_load(MediaRef media, int bound, quint64 generation) {
    QPointer<StickerImage> self(this);
    State state = State::broken;
    QImage picture;
    // A received sticker is outside input: whatever fails, it shows as broken.
    try {
        const QByteArray bytes = co_await _providers.client().media().fetch(media);
        // Checked here as well, so outdated bytes are not decoded.
        if (!self || _generation != generation) {
            co_return;
        }
        BoundedImage decoded = co_await ImageTools::decodeBounded(bytes, bound);
        picture = std::move(decoded.image);
        // A null image without an exception counts as broken too.
        state = picture.isNull() ? State::broken : State::shown;
    } catch (...) {
        state = State::broken;
    }
    // Decoding suspends again, and a failed fetch arrives here unchecked.
    if (!self || _generation != generation) {
        co_return;
    }
    _state = state;
    if (state == State::shown) {
        _picture = std::move(picture);
    } else {
        // Drops an earlier picture, which paintEvent() would otherwise go on drawing instead of
        // the icon.
        _picture = QImage();
    }
    update();
    emit changed();
}

QSize StickerImage::sizeHint() const {
    return size();
}

void StickerImage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, _size, _size);
    // Tested before the state, so a picture already there stays visible during a new load.
    if (!_picture.isNull()) {
        // Contain: the whole picture, centred, as large as the box allows.
        const QSizeF fitted = QSizeF(_picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, _picture);
        return;
    }
    if (_state == State::broken) {
        const double icon = _size * kBrokenIconShare;
        Glyphs::brokenImage().paint(painter,
                                    QRectF(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
                                    kit::colour(ThemeManager::of(this).colors.muted));
        return;
    }
    const double edge = _size * kPendingShare;
    QPainterPath square;
    square.addRoundedRect(QRectF(box.center() - QPointF(edge / 2, edge / 2), QSizeF(edge, edge)), kPendingRadius,
                          kPendingRadius);
    painter.fillPath(square, QColor::fromRgbF(0, 0, 0, kPendingOpacity));
}

} // namespace tazu
