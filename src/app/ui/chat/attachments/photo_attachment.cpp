/*
 * Shows a photo or GIF in a message, first as its thumbnail and then from the full bytes. These
 * come from the message, the media cache or a download, in that order, and _take keeps them. A
 * still is then decoded by _fit only as large as the box needs, while a GIF plays through QMovie.
 * _decodedFor links resizing and decoding: it records the size last asked for, so late results can
 * be told apart. A tap opens the viewer, or starts the download if there are no bytes yet.
 */
#include "app/ui/chat/attachments/photo_attachment.h"

#include "app/data/chat_message.h"
#include "app/media/image_tools.h"
#include "app/media/media_service.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/viewers/photo_viewer_page.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/nav/providers.h"
#include "app/ui/nav/route_stack.h"
#include "app/ui/chat/viewers/photo_wallpaper_action.h"
#include "util/detached.h"

#include <QBuffer>
#include <QMovie>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <limits>

namespace tazu {

namespace {

constexpr int kRing = 44;
constexpr double kOwnRadius = 12;
const QString kGifMime = QStringLiteral("image/gif");
const QString kDefaultName = QStringLiteral("Tazu-фото.jpg");

// The picture's part that covers `box` when scaled to fill it.
QRectF coverSource(QSizeF picture, const QRectF &box) {
    // The larger ratio wins, so the box is filled and the excess is cut evenly. A 400 by 200
    // picture in a 100 by 100 box has scale 0.5 and gives a 200 by 200 part starting at x = 100.
    // The picture must not be empty, which callers check first.
    const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF part(box.width() / scale, box.height() / scale);
    return {QPointF((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2), part};
}

} // namespace

PhotoAttachment::PhotoAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref,
                                 std::optional<Corners> radius, QWidget *parent)
    : QWidget(parent), _providers(providers), _ref(ref), _chatId(message.chatId), _uploading(message.progress),
      _corners(radius.value_or(Corners::all(kOwnRadius))), _thumb(ref.thumb),
      _ring(new ProgressRing(kRing, std::nullopt, std::nullopt, this)) {
    setAccessibleName(QStringLiteral("Фото"));
    new TapCatcher(*this, [this] { _open(); });
    // Bytes carried by the message go first, because _pick returns at once when there are any.
    if (message.bytes) {
        _take(*message.bytes);
    }
    _pick();
    _showOverlay();
}

PhotoAttachment::~PhotoAttachment() = default;

void PhotoAttachment::_pick() {
    if (_bytes || _ref.id.isEmpty()) {
        return;
    }
    // No decoding here: the box has no final size yet, and the first resize does it through _fit.
    if (std::optional<QByteArray> cached = _providers.client().media().cached(_ref.id)) {
        _take(std::move(*cached));
        return;
    }
    // A larger picture isn't fetched on its own; it waits for a tap, which calls _load through
    // _open.
    if (_ref.size <= kAutoLoadBytes) {
        startDetached(_load(), QStringLiteral("фото"));
    }
}

QCoro::Task<void> PhotoAttachment::_load() {
    // Repeated taps during a download end here, so only one fetch runs at a time.
    if (_loading) {
        co_return;
    }
    _loading = true;
    _showOverlay();
    QPointer<PhotoAttachment> self(this);
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await _providers.client().media().fetch(_ref);
    } catch (const std::exception &) {
        // Shown by the refresh ring; a tap tries again.
    }
    // The widget may be destroyed during the wait, so no member may be touched before this check.
    if (!self) {
        co_return;
    }
    _loading = false;
    if (bytes) {
        _take(std::move(*bytes));
        // The box is already on screen, so the still is decoded off the event loop and the
        // thumbnail stays meanwhile.
        _fit(false);
    } else {
        _failed = true;
    }
    _showOverlay();
}

void PhotoAttachment::_take(QByteArray bytes) {
    _bytes = bytes;
    if (_ref.mime == kGifMime) {
        // QMovie reads frames from the buffer as it plays, so the buffer is a member and has to
        // live as long as the movie.
        _gifData = std::make_unique<QBuffer>();
        _gifData->setData(bytes);
        _gifData->open(QIODevice::ReadOnly);
        _movie = std::make_unique<QMovie>(_gifData.get());
        _movie->setScaledSize(size());
        connect(_movie.get(), &QMovie::frameChanged, this, [this] { update(); });
        // With motion off the first frame stands still.
        if (Animation::reducedMotion()) {
            _movie->jumpToFrame(0);
        } else {
            _movie->start();
        }
        update();
    }
}

void PhotoAttachment::_fit(bool now) {
    const int bound = _bound();
    // Decodes only when the box outgrew the last request; a smaller box reuses the present still.
    // GIFs never come past here.
    if (!_bytes || _movie || bound <= _decodedFor) {
        return;
    }
    // Set before decoding begins, so another resize to the same size doesn't start a second run.
    // After a failure it stays, and only a larger box tries again.
    _decodedFor = bound;
    if (!now) {
        startDetached(_decode(*_bytes, bound), QStringLiteral("фото"));
        return;
    }
    try {
        BoundedImage decoded = ImageTools::decodeBoundedNow(*_bytes, bound);
        _image = std::move(decoded.image);
        if (!decoded.downscaled) {
            // The still already has the picture's full resolution, so no later size can call for
            // another decode.
            _decodedFor = std::numeric_limits<int>::max();
        }
    } catch (const std::exception &) {
        // The thumbnail stays.
    }
    update();
}

QCoro::Task<void> PhotoAttachment::_decode(QByteArray bytes, int bound) {
    QPointer<PhotoAttachment> self(this);
    BoundedImage decoded;
    try {
        auto decoding = ImageTools::decodeBounded(std::move(bytes), bound);
        decoded = co_await std::move(decoding);
    } catch (const std::exception &) {
        // The thumbnail stays.
    }
    // Gone, failed, or overtaken by a still asked for a larger box.
    if (!self || bound != _decodedFor || decoded.image.isNull()) {
        co_return;
    }
    _image = std::move(decoded.image);
    if (!decoded.downscaled) {
        _decodedFor = std::numeric_limits<int>::max();
    }
    update();
}

int PhotoAttachment::_bound() const {
    // The longest side the cover can need; the box's ratio is held to 0.5..2.2.
    const double side = std::max(width(), height()) * devicePixelRatioF();
    // Counted in device pixels and rounded up: a 320 by 200 box at a ratio of 1.5 asks for 480. At
    // least 1 is returned, even for an empty box.
    return std::max(1, static_cast<int>(std::ceil(side)));
}

void PhotoAttachment::_showOverlay() {
    // Each call makes a new ring, hidden when there is nothing to report, so _ring is never null
    // and resizeEvent can move it unchecked. An upload comes first, even if the bytes are at hand.
    delete _ring;
    if (_uploading) {
        _ring = new ProgressRing(kRing, *_uploading, Glyphs::close(), this);
    } else if (!_bytes && !_ref.id.isEmpty()) {
        // After a failure the refresh ring stays until the picture arrives.
        _ring = _failed ? new ProgressRing(kRing, 0.0, Glyphs::refresh(), this)
                        : new ProgressRing(kRing, std::nullopt, std::nullopt, this);
        if (!_failed) {
            _ring->bind(_providers.client().media().progressOf(_ref.id));
        }
    } else {
        _ring = new ProgressRing(kRing, std::nullopt, std::nullopt, this);
        _ring->hide();
        return;
    }
    _ring->move(rect().center() - QPoint(kRing / 2, kRing / 2));
    _ring->show();
}

void PhotoAttachment::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _ring->move(rect().center() - QPoint(kRing / 2, kRing / 2));
    if (_movie) {
        _movie->setScaledSize(size());
    }
    // A box is sized before its first frame, so a picture at hand shows sharp
    // from the start; a box that grows later gets its sharper still off the
    // event loop.
    _fit(_image.isNull());
}

void PhotoAttachment::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    painter.setClipPath(_corners.path(box));
    // The thumbnail is painted each time, under the picture, so the box isn't blank before the
    // first frame or still, or after a failed decode.
    _thumb.paint(painter, box);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_movie) {
        const QImage frame = _movie->currentImage();
        if (!frame.isNull()) {
            painter.drawImage(box, frame, coverSource(frame.size(), box));
        }
    } else if (!_image.isNull()) {
        painter.drawImage(box, _image, coverSource(_image.size(), box));
    }
}

void PhotoAttachment::_open() {
    if (!_bytes) {
        // Without an id there is nothing to fetch, and the tap does nothing.
        if (!_ref.id.isEmpty()) {
            startDetached(_load(), QStringLiteral("фото"));
        }
        return;
    }
    RouteStack *routes = RouteStack::of(this);
    if (!routes) {
        return;
    }
    const QString name = _ref.name.isEmpty() ? kDefaultName : _ref.name;
    // The viewer gets the original bytes, not _image, which may be scaled down to the box.
    routes->push(new PhotoViewerPage(_providers, _ref.id, *_bytes, name,
                                        photoWallpaperAction(*this, *_bytes, _chatId, _ref.mime)));
}

} // namespace tazu
