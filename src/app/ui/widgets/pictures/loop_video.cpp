/*
 * Plays a video from memory in a loop, without sound, and turns every failure into one final
 * state. The constructor makes the player, then the view that draws from it, and opens the bytes
 * last; the player's signals then lead either to firstFrame() or to _fail().
 */
#include "app/ui/widgets/pictures/loop_video.h"

#include "app/media/media_player.h"

#include <QRegion>

#include <cstdio>

namespace tazu {

LoopVideo::LoopVideo(MpvLoader &mpv, QByteArray bytes, QString mime, VideoView::Fit fit, QWidget *parent)
    : QWidget(parent), _mime(std::move(mime)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    try {
        const MediaPlayer::Options options{.sound = false};
        _player = std::make_unique<MediaPlayer>(mpv, options);
    } catch (const std::exception &error) {
        // Neither player nor view exists yet, which is why the other methods check both for null.
        // The signal sent from here reaches nobody, so the creator has to ask failed().
        _fail(QString::fromUtf8(error.what()));
        return;
    }
    _player->setLoop(true);
    VideoView::Look look;
    look.fit = fit;
    look.transparent = true;
    look.controls = false;
    look.keepAwake = false;
    _view = new VideoView(*_player, look, this);
    _view->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_player.get(), &MediaPlayer::error, this, &LoopVideo::_fail);
    connect(_player.get(), &MediaPlayer::frameChanged, this, [this] {
        if (_shown || _failed) {
            return;
        }
        _shown = true;
        emit firstFrame();
    });
    // Opened after the connections, so that no early error or frame is missed.
    _player->open(std::move(bytes));
}

// Left to QWidget, the child view would be destroyed after the members, _player among them.
LoopVideo::~LoopVideo() {
    // The view draws from the player: it goes first.
    delete _view;
}

bool LoopVideo::playing() const {
    return _player && !_failed && _player->playing();
}

void LoopVideo::setShape(const QPainterPath &shape) {
    _shape = shape;
    // Reuses the mask code; the event itself is not read, so null will do.
    resizeEvent(nullptr);
}

void LoopVideo::_fail(const QString &why) {
    if (_failed) {
        return;
    }
    std::fprintf(stderr, "видео профиля: %s\n", qUtf8Printable(why));
    _failed = true;
    if (_view) {
        _view->hide();
    }
    if (_player) {
        // Quiet for good: no more frames or errors from it.
        _player->disconnect(this);
        // Paused, not destroyed: this may be running inside the player's own error signal.
        _player->pause();
    }
    emit failedForGood();
}

void LoopVideo::resizeEvent(QResizeEvent *) {
    if (_view) {
        _view->setGeometry(rect());
        if (_shape.isEmpty()) {
            _view->clearMask();
        } else {
            _view->setMask(QRegion(_shape.toFillPolygon().toPolygon()));
        }
    }
}

} // namespace tazu
