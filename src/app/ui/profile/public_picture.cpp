/*
 * Fetches public media by id and paints it over a placeholder that stays until something can be
 * drawn. The constructor starts a detached fetch, whose bytes go to _show(): videos pass on to
 * _playVideo(), GIFs with more than one frame to a QMovie, and the rest decode once. All three
 * paths end in _frame, the one image paintEvent() draws and loaded() tests. _play may change
 * before the bytes arrive, so it is read again when a movie or player is set up.
 */
#include "app/ui/profile/public_picture.h"

#include "app/media/media_player.h"
#include "app/media/media_service.h"
#include "util/error.h"
#include "util/detached.h"

#include <QBuffer>
#include <QImageReader>
#include <QMovie>
#include <QPainter>

namespace tazu {

namespace {

// A free coroutine that owns its arguments, so it can outlive the widget. `show` holds a raw
// `this`, hence the check of `target` after the wait and before the call.
QCoro::Task<void> fetchInto(MediaService &media, QString id, QPointer<PublicPicture> target,
                            std::function<void(const QByteArray &)> show) {
    QByteArray bytes;
    try {
        auto fetching = media.fetchPublic(std::move(id));
        bytes = co_await std::move(fetching);
    } catch (...) {
        // The placeholder stays.
        co_return;
    }
    if (target) {
        show(bytes);
    }
}

// The decode size of a picture of `size` at `width` pixels across, never larger.
QSize decodeSize(const QSize &size, int width) {
    // For example, 1000x500 at width 200 gives 200x100. A very flat 3000x2 at 100 would round to
    // height 0, so one pixel is the minimum.
    if (!size.isValid() || size.width() <= width) {
        return size;
    }
    return QSize(width, std::max(1, qRound(static_cast<double>(size.height()) * width / size.width())));
}

// MP4 (a "ftyp" box first) or WebM (an EBML header): played, not decoded.
bool isVideo(const QByteArray &bytes) {
    // The first four bytes of an MP4 are the box length, so the type is read at offset 4. Shorter
    // input just fails to match.
    return bytes.mid(4, 4) == "ftyp" || bytes.startsWith("\x1A\x45\xDF\xA3");
}

} // namespace

// _load() comes last because it may call _show() before the constructor returns, and that needs
// the placeholder and the decode width in place.
PublicPicture::PublicPicture(MediaService &media, MpvLoader &mpv, const QString &mediaId, bool play,
                             QWidget *placeholder, int decodeWidth, QWidget *parent)
    : QWidget(parent), _media(media), _mpv(mpv), _id(mediaId), _play(play), _placeholder(placeholder),
      _decodeWidth(std::max(1, decodeWidth)) {
    _placeholder->setParent(this);
    _placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _load();
}

// Defined here, where MediaPlayer is a complete type, as its unique_ptr needs.
PublicPicture::~PublicPicture() = default;

void PublicPicture::setShape(Shape shape) {
    _shape = std::move(shape);
    update();
}

void PublicPicture::setPlay(bool play) {
    if (_play == play) {
        return;
    }
    _play = play;
    if (_movie) {
        _movie->setPaused(!play);
    }
    if (_video) {
        play ? _video->play() : _video->pause();
    }
}

bool PublicPicture::moving() const {
    return (_movie && _movie->state() == QMovie::Running) || (_video && _video->playing());
}

void PublicPicture::_load() {
    // A picture in memory shows at once: the fetch completes before it first waits.
    std::function<void(const QByteArray &)> show = [this](const QByteArray &bytes) { _show(bytes); };
    startDetached(fetchInto(_media, _id, QPointer<PublicPicture>(this), std::move(show)),
                  QStringLiteral("картинка профиля"));
}

void PublicPicture::_show(const QByteArray &bytes) {
    if (isVideo(bytes)) {
        _playVideo(bytes);
        return;
    }
    QBuffer probe;
    probe.setData(bytes);
    probe.open(QIODevice::ReadOnly);
    QImageReader reader(&probe);
    const QByteArray format = reader.format();
    if (format.isEmpty()) {
        return;
    }
    const QSize size = decodeSize(reader.size(), _decodeWidth);
    // An image count of 0 means the reader cannot tell, so that GIF counts as animated. A
    // single-frame GIF is decoded as a still below.
    if (format == "gif" && reader.supportsAnimation() && reader.imageCount() != 1) {
        if (bytes.size() > kMaxGif) {
            return;
        }
        // The movie reads from this buffer for as long as it runs, so the bytes are kept in a
        // member.
        _bytes = bytes;
        auto *buffer = new QBuffer(&_bytes, this);
        buffer->open(QIODevice::ReadOnly);
        _movie = new QMovie(buffer, "gif", this);
        _movie->setScaledSize(size);
        _movie->setCacheMode(QMovie::CacheNone);
        connect(_movie, &QMovie::frameChanged, this, [this] {
            _frame = _movie->currentImage();
            _placeholder->hide();
            update();
        });
        _movie->start();
        if (!_movie->isValid()) {
            // Clearing the pointer keeps setPlay() and moving() away from the deleted movie.
            delete std::exchange(_movie, nullptr);
            return;
        }
        // Paused only after start(), so that a GIF that may not move still has its first frame to
        // show.
        if (!_play) {
            _movie->setPaused(true);
        }
        emit ready();
        return;
    }
    if (size.isValid()) {
        reader.setScaledSize(size);
    }
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return;
    }
    _frame = image;
    _placeholder->hide();
    update();
    emit ready();
}

void PublicPicture::_playVideo(const QByteArray &bytes) {
    // Like a video wallpaper: muted, one item looping for ever.
    try {
        _video = std::make_unique<MediaPlayer>(_mpv, MediaPlayer::Options{.sound = false});
    } catch (const TazuError &) {
        // Without libmpv the placeholder stays.
        return;
    }
    _video->setLoop(true);
    connect(_video.get(), &MediaPlayer::error, this, [this] {
        // The player is the sender here, so it is deleted later, not inside its own signal.
        // release() empties _video at once, and the null _frame makes loaded() false again.
        _video.release()->deleteLater();
        _frame = {};
        _placeholder->show();
        update();
    });
    connect(_video.get(), &MediaPlayer::frameChanged, this, [this] {
        // Drawn at the size that covers the box, in the video's proportions.
        const QSizeF box = QSizeF(size()) * devicePixelRatioF();
        const QSize video = _video->videoSize();
        if (video.isValid()) {
            // A 100x100 box at pixel ratio 2 is 200x200 device pixels; a 1920x1080 video is then
            // drawn at 356x200. Working this out on each frame follows resizes.
            _video->setFrameSize(QSizeF(video).scaled(box, Qt::KeepAspectRatioByExpanding).toSize());
        }
        _frame = _video->frame();
        _placeholder->hide();
        update();
    });
    // The video's proportions are not used yet, so the box itself is the first size, at least 1x1
    // for a widget without a size.
    _video->setFrameSize((QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1)));
    _video->open(bytes);
    if (!_play) {
        _video->pause();
    }
    emit ready();
}

void PublicPicture::resizeEvent(QResizeEvent *) {
    _placeholder->setGeometry(rect());
}

void PublicPicture::paintEvent(QPaintEvent *) {
    if (_frame.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    if (_shape) {
        painter.setClipPath(_shape(box));
    }
    // Cover: fill the box, cutting what overflows.
    const QSizeF covered = QSizeF(_frame.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // Centred: a 400x200 frame in a 100x100 box is drawn 200x100 from x = -50, losing 50 pixels on
    // either side.
    const QRectF target(box.center().x() - covered.width() / 2, box.center().y() - covered.height() / 2,
                        covered.width(), covered.height());
    painter.drawImage(target, _frame);
}

} // namespace tazu
