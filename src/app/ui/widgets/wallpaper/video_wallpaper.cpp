#include "app/ui/widgets/wallpaper/video_wallpaper.h"

#include "app/media/media_player.h"
#include "app/ui/widgets/video_view.h"
#include "app/ui/widgets/wallpaper/gradient_painter.h"
#include "util/error.h"

#include <cstdio>

namespace tazu {

VideoWallpaper::VideoWallpaper(MpvLoader &loader, const QByteArray &bytes, const QList<QRgb> &colors,
                               QPointF alignment, double blur, QWidget *parent)
    : QWidget(parent), _placeholder(new GradientPainter(colors, 0, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    try {
        _player = std::make_unique<MediaPlayer>(loader, MediaPlayer::Options{.sound = false});
    } catch (const TazuError &error) {
        _fail(error.message());
        return;
    }
    _player->setLoop(true);
    // A looping background must never keep the screen awake.
    VideoView::Look look{.fit = VideoView::Fit::cover, .alignment = alignment, .transparent = true,
                         .controls = false, .keepAwake = false, .blur = blur};
    // Transparent over the gradient, which shows until the first frame is there.
    _view = new VideoView(*_player, look, this);
    _view->setGeometry(rect());
    connect(_player.get(), &MediaPlayer::error, this, &VideoWallpaper::_fail);
    connect(_player.get(), &MediaPlayer::frameChanged, _placeholder, &QWidget::hide);
    _player->open(bytes);
}

VideoWallpaper::~VideoWallpaper() {
    // The view draws from the player: it goes first.
    delete std::exchange(_view, nullptr);
}

void VideoWallpaper::resizeEvent(QResizeEvent *) {
    _placeholder->setGeometry(rect());
    if (_view) {
        _view->setGeometry(rect());
    }
}

void VideoWallpaper::_fail(const QString &message) {
    std::fprintf(stderr, "видео-фон: %s\n", qUtf8Printable(message));
    _failed = true;
    delete std::exchange(_view, nullptr);
    if (_player) {
        // Not from inside its own signal, and never after this wallpaper: the
        // player reads the loader's functions, which may go with the wallpaper.
        _player->setParent(this);
        _player.release()->deleteLater();
    }
    _placeholder->show();
}

} // namespace tazu
