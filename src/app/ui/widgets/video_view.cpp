/*
 * Shows the frames of a MediaPlayer and tells it how large to make them. Each change of size,
 * visibility or playback goes through _askFrame, which hands the player a size in device pixels;
 * the frames come back through frameChanged, are blurred if the look wants it, and are kept in
 * _frame for painting. The optional control bar drives the player directly, and _showState copies
 * the player's state back into its buttons and volume slider. The view only borrows the player.
 */
#include "app/ui/widgets/video_view.h"

#include "app/media/keep_awake.h"
#include "app/media/media_player.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/slider.h"
#include "app/ui/widgets/blur.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tazu {

namespace {

const QString kPlay = QStringLiteral("Воспроизвести");
const QString kPause = QStringLiteral("Пауза");
const QString kMute = QStringLiteral("Без звука");
const QString kUnmute = QStringLiteral("Со звуком");
const QString kFullScreen = QStringLiteral("Во весь экран");

constexpr int kBarHeight = 48;
constexpr int kBarPadding = 8;
constexpr int kVolumeWidth = 96;
// The alpha 0x99 is 153 of 255, so the bar darkens the video beneath it by 60 percent.
constexpr QRgb kBarShade = 0x99000000;
// A blurred video is drawn from frames of this share of its size: the blur
// hides the lost detail and costs a sixteenth.
constexpr double kBlurredFrameScale = 0.25;

} // namespace

VideoView::VideoView(MediaPlayer &player, const Look &look, QWidget *parent)
    : QWidget(parent), _player(player), _look(look) {
    // An opaque view promises Qt to paint every pixel itself, which paintEvent keeps by filling
    // with black first. A transparent one must not promise this, or stale pixels would stay around
    // the picture.
    setAttribute(Qt::WA_OpaquePaintEvent, !look.transparent);
    connect(&_player, &MediaPlayer::frameChanged, this, [this] {
        // The target rectangle depends on the video's size, so the request is renewed with each
        // frame in case that size has changed.
        _askFrame();
        _takeFrame();
        update();
    });
    connect(&_player, &MediaPlayer::playingChanged, this, &VideoView::_onPlaying);
    if (look.controls) {
        _buildControls();
    }
    // The player may already be playing when the view is made, and then no signal would come to
    // set the buttons and the screen lock. The controls must exist by now for the buttons to be
    // set.
    _onPlaying(_player.playing());
}

VideoView::~VideoView() {
    // The player may outlive the view: it must not draw for it any more.
    _player.setFrameSize({});
}

// Scales the video to the area and shares out the leftover by the alignment. A 1600x900 video
// contained in 400x400 becomes 400x225, and at alignment 0 its top is (400 - 225) * 1 / 2 = 87.5.
// With cover the leftover is negative, so the same formula picks the part that is cut off. Until
// the video's size is known the whole area counts as the picture.
QRectF VideoView::frameRect() const {
    const QSizeF area = size();
    QSizeF video = _player.videoSize();
    if (video.isEmpty()) {
        video = area;
    }
    const QSizeF shown = video.scaled(area, _look.fit == Fit::cover ? Qt::KeepAspectRatioByExpanding
                                                                      : Qt::KeepAspectRatio);
    const double x = (area.width() - shown.width()) * (_look.alignment.x() + 1) / 2;
    const double y = (area.height() - shown.height()) * (_look.alignment.y() + 1) / 2;
    return {x, y, shown.width(), shown.height()};
}

void VideoView::_askFrame() {
    const double scale = _look.blur > 0 ? kBlurredFrameScale : 1;
    // A 400x300 rectangle on a screen of ratio 2 asks for 800x600, or 200x150 when blurred. At
    // least one pixel is asked for, because an empty size is what a hidden view sends.
    const QSize pixels = (frameRect().size() * devicePixelRatioF() * scale).toSize().expandedTo(QSize(1, 1));
    _player.setFrameSize(isVisible() ? pixels : QSize());
}

void VideoView::_takeFrame() {
    const QImage &frame = _player.frame();
    if (_look.blur <= 0 || frame.isNull()) {
        _frame = frame;
        return;
    }
    // The blur in the small frame's pixels.
    const double pixelsPerPoint = frame.width() / std::max(1.0, frameRect().width());
    // The blur is given in logical pixels while the frame may be smaller: a frame 200 wide shown
    // 400 wide halves a blur of 10 to 5, which looks like 10 again once the frame is stretched.
    _frame = blurred(frame, _look.blur * pixelsPerPoint);
}

void VideoView::resizeEvent(QResizeEvent *) {
    _askFrame();
    if (_bar) {
        _bar->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
    }
}

void VideoView::showEvent(QShowEvent *) {
    _askFrame();
}

void VideoView::hideEvent(QHideEvent *) {
    // Qt has already marked the widget as not visible here, so this sends the empty size.
    _askFrame();
}

void VideoView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (!_look.transparent) {
        painter.fillRect(rect(), Qt::black);
    }
    if (_frame.isNull()) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(frameRect(), _frame);
}

void VideoView::_onPlaying(bool playing) {
    if (playing) {
        _askFrame();
    }
    if (_look.keepAwake) {
        // One KeepAwake is held while playing; a repeated playing signal keeps the present one.
        if (playing && !_awake) {
            _awake = std::make_unique<KeepAwake>();
        } else if (!playing) {
            _awake.reset();
        }
    }
    _showState();
}

void VideoView::_buildControls() {
    _bar = new QWidget(this);
    _bar->setAutoFillBackground(true);
    QPalette shade = _bar->palette();
    shade.setColor(QPalette::Window, QColor::fromRgba(kBarShade));
    _bar->setPalette(shade);
    auto *row = new QHBoxLayout(_bar);
    row->setContentsMargins(kBarPadding, 0, kBarPadding, 0);
    _playButton = new IconButton(Glyphs::play(), kPlay, _bar);
    _pauseButton = new IconButton(Glyphs::pause(), kPause, _bar);
    _seek = new Slider(0, 1, 0, _bar);
    _mute = new IconButton(Glyphs::volume(true), kMute, _bar);
    _unmute = new IconButton(Glyphs::volume(false), kUnmute, _bar);
    _volume = new Slider(0, 1, 0, _bar);
    _volume->setFixedWidth(kVolumeWidth);
    _fullScreen = new IconButton(Glyphs::fullScreen(false), kFullScreen, _bar);
    row->addWidget(_playButton);
    row->addWidget(_pauseButton);
    row->addWidget(_seek, 1);
    row->addWidget(_mute);
    row->addWidget(_unmute);
    row->addWidget(_volume);
    row->addWidget(_fullScreen);
    connect(_playButton, &IconButton::clicked, &_player, &MediaPlayer::play);
    connect(_pauseButton, &IconButton::clicked, &_player, &MediaPlayer::pause);
    connect(_seek, &Slider::valueChanged, this, [this](double fraction) {
        // The slider runs from 0 to 1, so a seek needs the duration and is dropped while that is
        // unknown.
        if (const auto duration = _player.duration()) {
            _player.seek(fraction * *duration);
        }
    });
    connect(&_player, &MediaPlayer::positionChanged, this, [this](double seconds) {
        const auto duration = _player.duration();
        // While the user drags the handle, playback must not pull it away. The test for a positive
        // duration also keeps the division valid.
        if (duration && *duration > 0 && !_seek->isDragging()) {
            _seek->setValue(seconds / *duration);
        }
    });
    connect(_mute, &IconButton::clicked, this, [this] {
        _player.setVolume(0);
        _showState();
    });
    connect(_unmute, &IconButton::clicked, this, [this] {
        _player.setVolume(_volume->value() > 0 ? _volume->value() : 1);
        _showState();
    });
    connect(_volume, &Slider::valueChanged, this, [this](double volume) {
        _player.setVolume(volume);
        _showState();
    });
    connect(_fullScreen, &IconButton::clicked, this, [this] {
        QWidget *top = window();
        // Flips only the full-screen bit, so a maximized window is still maximized on return.
        top->setWindowState(top->windowState() ^ Qt::WindowFullScreen);
    });
}

void VideoView::_showState() {
    if (!_bar) {
        return;
    }
    const bool playing = _player.playing();
    _playButton->setVisible(!playing);
    _pauseButton->setVisible(playing);
    const double volume = _player.volume();
    _mute->setVisible(volume > 0);
    _unmute->setVisible(volume <= 0);
    if (!_volume->isDragging()) {
        _volume->setValue(volume);
    }
}

} // namespace tazu
