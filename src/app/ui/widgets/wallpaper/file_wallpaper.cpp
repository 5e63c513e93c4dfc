/*
 * Loads a wallpaper's file once and builds from its bytes whatever the look calls for: a child
 * widget for videos and tiles, or a composed pixmap painted by the widget itself for stills and
 * GIFs. Loading ends in _take, which calls _build; later looks go through setWallpaper to the same
 * _build. The gradient is a child and so covers what the widget paints, which is why showing
 * content means hiding it. The shade lies above everything and dims only videos. Finished stills
 * are shared between views through one cache.
 */
#include "app/ui/widgets/wallpaper/file_wallpaper.h"

#include "app/look/wallpaper_store.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/widgets/blur.h"
#include "app/ui/widgets/wallpaper/gradient_painter.h"
#include "app/ui/widgets/wallpaper/tiled_image.h"
#include "app/ui/widgets/wallpaper/video_wallpaper.h"
#include "util/detached.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace tazu {

namespace {

constexpr double kPlayMarkOpacity = 0.7;
// Composed pictures kept for the next view of the same file and look, in kilobytes.
constexpr qsizetype kComposedCacheKb = 96 * 1024;

// The parameters are taken by value because the coroutine may run on after its caller has
// returned. The QPointer is tested after the wait, since `take` holds a bare pointer to a widget
// that may be gone by then.
QCoro::Task<void> loadInto(QString file, QPointer<FileWallpaper> target,
                           std::function<void(std::optional<QByteArray>)> take) {
    auto loading = WallpaperStore::load(std::move(file));
    std::optional<QByteArray> bytes = co_await std::move(loading);
    if (target) {
        take(std::move(bytes));
    }
}

// One cache for all the views, with costs counted in kilobytes; QCache drops the least recently
// used pictures once the total exceeds the limit.
QCache<QString, QPixmap> &composedCache() {
    static QCache<QString, QPixmap> cache(kComposedCacheKb);
    return cache;
}

// Black at the wallpaper's dim over a playing video (stills have it drawn in).
class Shade final : public QWidget {
public:
    explicit Shade(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setDim(double dim) {
        _dim = dim;
        setVisible(dim > 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // A dim of 0.4 gives an alpha of 102; values outside 0..1 are clamped so that the colour
        // stays valid.
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, qRound(std::clamp(_dim, 0.0, 1.0) * 255)));
    }

private:
    double _dim = 0;
};

// The sign that a thumbnail stands for a video.
class PlayMark final : public QWidget {
public:
    explicit PlayMark(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = FileWallpaper::kPlayMarkSize;
        // Centred whatever the size of the thumbnail: in a width of 100 the mark starts at 50 - 14
        // = 36.
        const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
        QColor white(Qt::white);
        white.setAlphaF(kPlayMarkOpacity);
        Glyphs::playOutline().paint(painter, box, white);
    }
};

// Where a picture covering `area` (zoomed) lands, pinned by the focus.
QRectF coverRect(const QSizeF &picture, const QSizeF &area, double zoom, QPointF focus) {
    const QSizeF shown = picture.scaled(area, Qt::KeepAspectRatioByExpanding) * zoom;
    return {(area.width() - shown.width()) * (focus.x() + 1) / 2, (area.height() - shown.height()) * (focus.y() + 1) / 2,
            shown.width(), shown.height()};
}

} // namespace

FileWallpaper::FileWallpaper(MpvLoader &loader, const Wallpaper &wallpaper, bool thumbnail, QWidget *parent)
    : QWidget(parent), _loader(loader), _wallpaper(wallpaper), _thumbnail(thumbnail),
      _placeholder(new GradientPainter(wallpaper.colors, 0, this)), _shade(new Shade(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    std::function<void(std::optional<QByteArray>)> take = [this](std::optional<QByteArray> bytes) {
        _take(std::move(bytes));
    };
    startDetached(loadInto(_wallpaper.file.value_or(QString()), QPointer<FileWallpaper>(this), std::move(take)),
                  QStringLiteral("обои"));
}

FileWallpaper::~FileWallpaper() = default;

bool FileWallpaper::showsContent() const {
    // isHidden tells whether the gradient was hidden on purpose, so the answer also holds while
    // the window itself is not on screen.
    return _placeholder->isHidden();
}

void FileWallpaper::setWallpaper(const Wallpaper &wallpaper) {
    // A playing video keeps its player when only its dim changes.
    const bool sameVideo = _wallpaper.isVideo() && wallpaper.isVideo() && _wallpaper.focusX == wallpaper.focusX &&
                           _wallpaper.focusY == wallpaper.focusY && _wallpaper.blur == wallpaper.blur;
    _wallpaper = wallpaper;
    // Before the bytes arrive the new look is only stored, and _take builds from it later.
    if (_loaded && !sameVideo) {
        _build();
    }
    _shadeVideo();
}

void FileWallpaper::_take(std::optional<QByteArray> bytes) {
    // Set even when nothing was read: the empty bytes then leave the gradient in place, and loaded
    // is still emitted, after the content has been built.
    _loaded = true;
    _bytes = bytes.value_or(QByteArray());
    _build();
    _shadeVideo();
    emit loaded();
}

void FileWallpaper::_clear() {
    // Deletes at once rather than later, with the member already null while the destructor runs.
    // The movie takes its buffer with it, which reads from _bytes.
    delete std::exchange(_content, nullptr);
    delete std::exchange(_movie, nullptr);
    _picture = {};
    _composed = {};
    _placeholder->show();
}

void FileWallpaper::_shadeVideo() {
    // The cast holds because the constructor puts nothing but a Shade here. Other wallpapers get
    // 0, as their dim is already in the picture and would otherwise count twice.
    static_cast<Shade *>(_shade)->setDim(_wallpaper.isVideo() ? _wallpaper.dim : 0);
}

double FileWallpaper::_tileWidth() const {
    return _wallpaper.tileSize * (_thumbnail ? kThumbnailTileShare : 1);
}

double FileWallpaper::_sigma() const {
    // A blur of 0.5 means a sigma of 14 logical pixels, or 4 in a thumbnail; a negative blur
    // counts as none.
    return std::max(0.0, _wallpaper.blur) * (_thumbnail ? kThumbnailBlurScale : kBlurScale);
}

// Rebuilds the content for the current look and may be called again at any time. Except for tiles
// that can be adjusted in place, it starts from _clear, so each branch finds the gradient showing
// and hides it only once it has something to show.
void FileWallpaper::_build() {
    // Tiles of the same file keep the picture's measured size.
    if (auto *tiles = qobject_cast<TiledImage *>(_content); tiles && _wallpaper.tile && !_wallpaper.isVideo()) {
        tiles->setLook(_tileWidth(), _sigma(), _wallpaper.dim);
        return;
    }
    _clear();
    if (_bytes.isEmpty()) {
        update();
        return;
    }
    if (_wallpaper.isVideo()) {
        if (_thumbnail) {
            // The gradient stays visible behind the mark, as no frame of the video is decoded for
            // a thumbnail.
            _content = new PlayMark(this);
        } else {
            _content = new VideoWallpaper(_loader, _bytes, _wallpaper.colors, {_wallpaper.focusX, _wallpaper.focusY},
                                          _sigma(), this);
            _placeholder->hide();
        }
    } else if (_wallpaper.tile) {
        auto *tiles = new TiledImage(_bytes, _tileWidth(), _sigma(), _wallpaper.dim, this);
        _content = tiles;
        _placeholder->setVisible(!tiles->isShown());
    } else {
        QBuffer probe(&_bytes);
        probe.open(QIODevice::ReadOnly);
        QImageReader reader(&probe);
        // A GIF with exactly one image goes the way of a still, which can be cached; an unknown
        // count, reported as 0, is played.
        if (reader.format() == "gif" && reader.supportsAnimation() && reader.imageCount() != 1) {
            // QMovie reads its device while playing, so the buffer lives on the heap and _bytes
            // must stay unchanged as long as the movie exists. QMovie does not own its device,
            // hence the new parent below.
            auto *buffer = new QBuffer(&_bytes, this);
            buffer->open(QIODevice::ReadOnly);
            _movie = new QMovie(buffer, "gif", this);
            buffer->setParent(_movie);
            _movie->setCacheMode(QMovie::CacheNone);
            _movieSize = reader.size();
            _movie->setScaledSize(_decodeSize(_movieSize));
            connect(_movie, &QMovie::frameChanged, this, [this] {
                _picture = _movie->currentImage();
                // Dropping the last composition makes sure that a frame that fails to decode is
                // not covered up by the one before.
                _composed = {};
                _compose();
                update();
            });
            _movie->start();
        } else {
            _decodeStill();
            _compose();
        }
    }
    if (_content) {
        _content->setGeometry(rect());
        // A child added to a parent already on screen stays hidden until it is shown explicitly.
        _content->show();
    }
    // The new content was stacked on top of its siblings, so the shade has to be lifted above it
    // again.
    _shade->raise();
    update();
}

// Works out how large to decode: a 4000x3000 picture over 400x400 at ratio 2 and zoom 1 needs
// 1067x800. Rounding up keeps it from falling short of the area. The empty result means that the
// picture's or the widget's size is not known yet.
QSize FileWallpaper::_decodeSize(const QSize &full) const {
    if (!full.isValid() || size().isEmpty()) {
        return {};
    }
    const double zoom = std::max(1.0, _wallpaper.zoom);
    const QSizeF covered =
        QSizeF(full).scaled(QSizeF(size()) * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding) * zoom;
    // The size it covers, never above the picture's own: the decoder's
    // allocation limit stays where it is.
    if (covered.width() >= full.width()) {
        return full;
    }
    return {std::max(1, static_cast<int>(std::ceil(covered.width()))),
            std::max(1, static_cast<int>(std::ceil(covered.height())))};
}

void FileWallpaper::_decodeStill() {
    QBuffer buffer(&_bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize target = _decodeSize(reader.size());
    if (target.isEmpty()) {
        return;
    }
    reader.setScaledSize(target);
    _picture = reader.read();
}

// Draws the picture at the widget's size in device pixels, blurs and dims it, and leaves the
// result in _composed for paintEvent. Without a size or a picture it returns early and leaves
// _composed and the gradient as they are.
void FileWallpaper::_compose() {
    const double dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels.isEmpty()) {
        return;
    }
    const double zoom = std::max(1.0, _wallpaper.zoom);
    // The key names everything the result depends on, so a new setting that alters the picture
    // must be added to it. A movie gets an empty key, which keeps its frames out of the cache.
    const QString key = _movie ? QString()
                               : QStringLiteral("%1|%2|%3|%4x%5|%6|%7|%8|%9")
                                     .arg(_wallpaper.file.value_or(QString()))
                                     .arg(_sigma())
                                     .arg(_wallpaper.dim)
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(zoom)
                                     .arg(_wallpaper.focusX)
                                     .arg(_wallpaper.focusY)
                                     .arg(dpr);
    if (!key.isEmpty()) {
        if (const QPixmap *cached = composedCache().object(key)) {
            // The copy shares its pixels with the cached pixmap and stays valid if the cache drops
            // that one.
            _composed = *cached;
            _placeholder->hide();
            return;
        }
    }
    if (_picture.isNull() && !_movie) {
        _decodeStill();
    }
    if (_picture.isNull()) {
        return;
    }
    QImage composed(pixels, QImage::Format_ARGB32_Premultiplied);
    composed.fill(Qt::transparent);
    {
        QPainter painter(&composed);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(coverRect(_picture.size(), pixels, zoom, {_wallpaper.focusX, _wallpaper.focusY}), _picture);
    }
    // Sigma is in logical pixels and the image in device pixels: 14 at ratio 2 becomes 28.
    // Blurring after the scaling keeps the strength the same at any zoom.
    composed = blurred(composed, _sigma() * dpr);
    darken(composed, _wallpaper.dim);
    _composed = QPixmap::fromImage(composed);
    _composed.setDevicePixelRatio(dpr);
    if (!key.isEmpty()) {
        // The cache takes ownership and may delete the pixmap at once if it is too large, so it
        // gets its own object. An 800x600 picture costs 1875 + 1 kilobytes; the 1 keeps a tiny one
        // from costing nothing.
        composedCache().insert(key, new QPixmap(_composed),
                               static_cast<qsizetype>(composed.sizeInBytes() / 1024) + 1);
    }
    _placeholder->hide();
}

void FileWallpaper::resizeEvent(QResizeEvent *) {
    _placeholder->setGeometry(rect());
    _shade->setGeometry(rect());
    if (_content) {
        _content->setGeometry(rect());
    }
    if (_movie) {
        // Later frames are decoded for the new size, while the present one is composed again right
        // away so that the widget need not wait for the next.
        _movie->setScaledSize(_decodeSize(_movieSize));
        _compose();
    } else if (_loaded && !_bytes.isEmpty() && !_wallpaper.isVideo() && !_wallpaper.tile) {
        // Decoded again for the new size; the old picture stays if that fails.
        _picture = {};
        _compose();
    }
}

void FileWallpaper::paintEvent(QPaintEvent *) {
    // With nothing composed the widget paints nothing and its children make up the whole view.
    if (!_composed.isNull()) {
        QPainter(this).drawPixmap(0, 0, _composed);
    }
}

} // namespace tazu
