/*
 * Shows a fetched public picture over a placeholder, which stays until there is something to draw.
 * The bytes go from _load() to _take(), which sniffs them and makes a Held for a still or a GIF; a
 * video gets its LoopVideo in _present(). Changes of play or of reduced motion come through
 * _follow(). _present() is the meeting point: it makes or drops the video and switches the
 * placeholder, so whatever changes what can be shown has to end there. Clearing _kind marks a
 * picture as not showable.
 */
#include "app/ui/widgets/pictures/public_picture.h"

#include "app/media/image_tools.h"
#include "app/media/media_service.h"
#include "app/ui/kit/animation.h"
#include "app/ui/widgets/pictures/loop_video.h"
#include "util/detached.h"

#include <QBuffer>
#include <QImageReader>
#include <QMovie>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace tazu {

namespace {

// The picture's own size, read from its header.
QSize storedSize(const QByteArray &bytes) {
    QBuffer probe;
    probe.setData(bytes);
    probe.open(QIODevice::ReadOnly);
    return QImageReader(&probe).size();
}

// Takes the id by value, since the coroutine may outlive the caller's string. On failure `take` is
// not called at all.
QCoro::Task<void> fetchInto(MediaService &media, QString id, std::function<void(const QByteArray &)> take) {
    QByteArray bytes;
    try {
        auto fetching = media.fetchPublic(std::move(id));
        bytes = co_await std::move(fetching);
    } catch (...) {
        // No retry until the id changes: the placeholder stays.
        co_return;
    }
    // Outside the try, so that an error thrown by `take` is not swallowed as a failed fetch.
    take(bytes);
}

// The decoder's bound on the longest side that gives a still `width` pixels
// across; none (0 or less) keeps the picture's own size.
int boundFor(const QByteArray &bytes, int width) {
    if (width <= 0) {
        return std::numeric_limits<int>::max();
    }
    const QSize stored = storedSize(bytes);
    if (!stored.isValid() || stored.width() <= 0) {
        // With no readable size the width itself serves as the bound.
        return width;
    }
    // The bound is on the longest side, so a tall picture needs more than its width: 300 by 500 at
    // width 100 gives 166.7, rounded up to 167. A wide one gives just 100.
    return static_cast<int>(std::ceil(static_cast<double>(width) * std::max(stored.width(), stored.height()) /
                                      stored.width()));
}

// Centres the scaled picture in the box. A 200 by 100 picture in a 100 by 100 box covers it at x =
// -50, with the sides cut by the clip, or is contained as 100 by 50 at y = 25.
QRectF fitted(const QSizeF &picture, const QRectF &box, PublicPicture::Fit fit) {
    const QSizeF shown =
        picture.scaled(box.size(), fit == PublicPicture::Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return {box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2, shown.width(),
            shown.height()};
}

// Reports the outcome through `done`: an image with an empty reason, or no image with the error's
// text.
QCoro::Task<void> decodeInto(QByteArray bytes, int bound, std::function<void(std::optional<QImage>, QString)> done) {
    try {
        auto decoding = ImageTools::decodeBounded(std::move(bytes), bound);
        BoundedImage decoded = co_await std::move(decoding);
        done(std::move(decoded.image), {});
    } catch (const std::exception &error) {
        done(std::nullopt, QString::fromUtf8(error.what()));
    }
}

} // namespace

// A still or a GIF: the still decoded once per set of bytes, a GIF moving
// from a buffer; each drawn with the fit, cut to the shape, in its own
// widget, so a GIF's frame repaints only it.
class PublicPicture::Held final : public QWidget {
public:
    Held(PublicPicture &owner, QByteArray bytes, bool animate) : QWidget(&owner), _owner(owner), _bytes(std::move(bytes)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (animate) {
            _animate();
        } else {
            _decode();
        }
    }

    [[nodiscard]] bool hasFrame() const { return !_frame.isNull(); }
    [[nodiscard]] bool moving() const { return _movie && _movie->state() == QMovie::Running; }
    [[nodiscard]] QSize decodedSize() const { return _frame.size(); }
    // Does nothing for a still, which has no movie.
    void setPlay(bool play) {
        if (_movie) {
            _movie->setPaused(!play);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (_frame.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = rect();
        // The shape is asked anew for the current box on each paint, so it follows the widget's
        // size.
        if (_owner._shape) {
            painter.setClipPath(_owner._shape(box));
        } else {
            painter.setClipRect(box);
        }
        painter.drawImage(fitted(_frame.size(), box, _owner._fit), _frame);
    }

private:
    void _animate() {
        // The buffer reads _bytes in place, so they must not change while the movie uses them.
        _buffer = new QBuffer(&_bytes, this);
        _buffer->open(QIODevice::ReadOnly);
        _movie = new QMovie(_buffer, "gif", this);
        // Frames are decoded again on each round instead of being kept in memory.
        _movie->setCacheMode(QMovie::CacheNone);
        // The movie knows no size of its own until one is set: ask a reader of the same bytes.
        const QSize size = storedSize(_bytes);
        // Only ever scales down; a smaller GIF keeps its size.
        if (_owner._decodeWidth > 0 && size.isValid() && size.width() > _owner._decodeWidth) {
            // A 400 by 300 GIF at width 100 becomes 100 by 75. The lower bound of 1 keeps a very
            // flat one from losing its height.
            _movie->setScaledSize(
                QSize(_owner._decodeWidth, std::max(1, size.height() * _owner._decodeWidth / size.width())));
        }
        connect(_movie, &QMovie::frameChanged, this, [this] {
            const bool first = _frame.isNull();
            _frame = _movie->currentImage();
            update();
            // Only the first frame can change whether the placeholder shows; later ones just
            // repaint.
            if (first) {
                _owner._present();
            }
        });
        connect(_movie, &QMovie::error, this, [this](QImageReader::ImageReaderError) { _fail(_movie->lastErrorString()); });
        _movie->start();
        if (!_movie->isValid()) {
            _fail(_movie->lastErrorString());
            return;
        }
        // Started first and paused after, so that a GIF that may not move still has a frame to
        // show.
        _movie->setPaused(!_owner._moves());
    }

    void _decode() {
        // The decoding may end after this widget is gone, hence the guarded pointer in the
        // callback.
        QPointer<Held> self(this);
        const QByteArray bytes = _bytes;
        std::function<void(std::optional<QImage>, QString)> done = [self, bytes](std::optional<QImage> image,
                                                                                   QString why) {
            // Kept only while the same bytes are still on show.
            if (!self || self->_bytes != bytes) {
                return;
            }
            if (!image) {
                self->_fail(why);
                return;
            }
            self->_frame = std::move(*image);
            self->update();
            self->_owner._present();
        };
        startDetached(decodeInto(bytes, boundFor(bytes, _owner._decodeWidth), std::move(done)),
                      QStringLiteral("картинка профиля"));
    }

    void _fail(const QString &why) {
        if (_failed) {
            return;
        }
        _failed = true;
        std::fprintf(stderr, "картинка профиля: %s\n", qUtf8Printable(why));
        // Without a frame loaded() is false, so the call to _present() below brings the
        // placeholder back.
        _frame = {};
        if (_movie) {
            _movie->stop();
        }
        _owner._present();
    }

    PublicPicture &_owner;
    QByteArray _bytes;
    QBuffer *_buffer = nullptr;
    QMovie *_movie = nullptr;
    QImage _frame;
    bool _failed = false;
};

PublicPicture::PublicPicture(MediaService &media, MpvLoader &mpv, const QString &mediaId, bool play,
                             QWidget *placeholder, int decodeWidth, QWidget *parent)
    : QWidget(parent), _media(media), _mpv(mpv), _id(mediaId), _play(play), _placeholder(placeholder),
      _decodeWidth(decodeWidth) {
    // The placeholder becomes a child, so it is destroyed with this widget.
    _placeholder->setParent(this);
    _placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Under reduced motion a GIF stands still and a video is its placeholder.
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, &PublicPicture::_follow);
    // Comes last, as the bytes may arrive during this very call.
    _load();
}

PublicPicture::~PublicPicture() = default;

void PublicPicture::setFit(Fit fit) {
    _fit = fit;
    if (_held) {
        _held->update();
    }
    if (_kind == PictureKind::video) {
        // The video view takes its fit when made.
        delete _video.data();
        // Makes a new video with the new fit, if motion is allowed; the placeholder covers the gap
        // until its first frame.
        _present();
    }
}

void PublicPicture::setShape(Shape shape) {
    _shape = std::move(shape);
    if (_held) {
        _held->update();
    }
    if (_video) {
        // The video is given a finished path, not the function, so resizeEvent() has to pass it
        // again for each new size.
        _video->setShape(_shape ? _shape(QRectF(rect())) : QPainterPath());
    }
}

void PublicPicture::setPlay(bool play) {
    if (_play == play) {
        return;
    }
    _play = play;
    _follow();
}

bool PublicPicture::_moves() const {
    return _play && !Animation::reducedMotion();
}

// A GIF is paused in place and keeps its frame, whereas a video is dropped or made anew by
// _present().
void PublicPicture::_follow() {
    if (_held) {
        _held->setPlay(_moves());
    }
    if (_kind == PictureKind::video) {
        _present();
    }
}

// A known kind is required too, so clearing _kind is enough to bring the placeholder back. A video
// counts only once a frame was shown.
bool PublicPicture::loaded() const {
    return _kind && ((_held && _held->hasFrame()) || (_video && _video->shown() && !_video->failed()));
}

bool PublicPicture::moving() const {
    return (_held && _held->moving()) || (_video && _video->shown() && _video->playing());
}

QSize PublicPicture::decodedSize() const {
    return _held ? _held->decodedSize() : QSize();
}

void PublicPicture::_load() {
    // A picture in memory shows at once: the fetch completes before it first waits.
    QPointer<PublicPicture> self(this);
    std::function<void(const QByteArray &)> take = [self](const QByteArray &bytes) {
        // The picture may have been deleted while the fetch was waiting.
        if (self) {
            self->_take(bytes);
        }
    };
    startDetached(fetchInto(_media, _id, std::move(take)), QStringLiteral("картинка профиля"));
}

void PublicPicture::_take(const QByteArray &bytes) {
    _kind = sniffPicture(bytes);
    // The size limit is for GIFs and videos only. A refused picture ends as one of no kind, and
    // the placeholder stays.
    if (!_kind || (*_kind != PictureKind::image && bytes.size() > kMaxGif)) {
        _kind.reset();
        return;
    }
    _bytes = bytes;
    if (*_kind != PictureKind::video) {
        _held = new Held(*this, _bytes, *_kind == PictureKind::gif);
        _held->setGeometry(rect());
        _held->show();
    }
    // Needed even if the GIF had its first frame inside the constructor: _held was not set then,
    // so loaded() was still false.
    _present();
}

// May be called at any time and repeatedly: an existing video is kept as long as motion is
// allowed.
void PublicPicture::_present() {
    if (_kind == PictureKind::video) {
        if (!_moves()) {
            delete _video.data();
        } else if (!_video) {
            const auto fit = _fit == Fit::cover ? VideoView::Fit::cover : VideoView::Fit::contain;
            auto *video = new LoopVideo(_mpv, _bytes, videoMime(_bytes), fit, this);
            video->setObjectName(_id);
            video->setGeometry(rect());
            video->setShape(_shape ? _shape(QRectF(rect())) : QPainterPath());
            connect(video, &LoopVideo::firstFrame, this, &PublicPicture::_present);
            // Failed for good: the placeholder stays until the id changes.
            connect(video, &LoopVideo::failedForGood, this, [this] {
                // With no kind left, _present() neither makes another video nor counts this one as
                // loaded.
                _kind.reset();
                _present();
            });
            _video = video;
            // A failure inside the constructor came before the connections above, so it has to be
            // asked for here.
            if (video->failed()) {
                _kind.reset();
            }
            video->show();
        }
    }
    // A video just made has no frame yet, so the placeholder stays until firstFrame() leads back
    // here.
    const bool shown = loaded();
    _placeholder->setVisible(!shown);
    if (shown) {
        // Can be sent more than once, for instance again after a change of fit has remade the
        // video.
        emit ready();
    }
}

void PublicPicture::resizeEvent(QResizeEvent *) {
    _placeholder->setGeometry(rect());
    if (_held) {
        _held->setGeometry(rect());
    }
    if (_video) {
        _video->setGeometry(rect());
        _video->setShape(_shape ? _shape(QRectF(rect())) : QPainterPath());
    }
}

} // namespace tazu
