/*
 * Shows a video message as a thumbnail and plays it inline, without sound, while it is on screen
 * and the settings allow it. A visibility watcher drives this: coming into view starts a coroutine
 * that claims a place in a set shared by the whole process, fetches the bytes and builds the
 * player and its view; going out of view tears them down. Opening the viewer stops inline
 * playback, and the viewer's end tries a new start. Conditions can change while the bytes are
 * fetched, so they are tested again after the wait.
 */
#include "app/ui/chat/attachments/video_attachment.h"

#include "app/data/chat_message.h"
#include "app/data/media_format.h"
#include "app/media/media_player.h"
#include "app/media/media_service.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/attachments/media_bytes.h"
#include "app/ui/chat/viewers/video_viewer_page.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/nav/providers.h"
#include "app/ui/nav/route_stack.h"
#include "app/ui/widgets/video_view.h"
#include "util/detached.h"

#include <QPainter>
#include <QPointer>
#include <QSet>

namespace tazu {

namespace {

constexpr int kVideoRing = 44;
constexpr double kVideoOwnRadius = 12;
constexpr double kVideoPlayMark = 34;
constexpr double kVideoMutedMark = 14;
constexpr double kMarkShade = 0.45;
constexpr double kVideoInset = 8;
constexpr qint64 kMiB = 1'048'576;

// Holds addresses only as identities. A view is in it from the start of its fetch, before it has a
// player, so the limit also covers starts still under way.
QSet<const void *> &playingSet() {
    static QSet<const void *> views;
    return views;
}

} // namespace

// What lies over the video: the length and size, the play or muted mark.
class VideoAttachment::Marks final : public QWidget {
public:
    Marks(VideoAttachment &owner, QString pill) : QWidget(&owner), _owner(owner), _pill(std::move(pill)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        // Both marks follow the owner's state at paint time, so each change of `_player` needs an
        // update of this widget. During an upload the ring stands where the play mark would be.
        if (!_owner._uploading && !_owner._player) {
            const double d = kVideoPlayMark * 1.6;
            Mark::paint(painter, QRectF(box.center() - QPointF(d / 2, d / 2), QSizeF(d, d)), Glyphs::play(),
                        kVideoPlayMark, kMarkShade);
        }
        Pill::paint(painter, QPointF(kVideoInset, kVideoInset), _pill);
        if (_owner._player) {
            const double d = kVideoMutedMark * 2;
            Mark::paint(painter, QRectF(box.right() - kVideoInset - d, box.bottom() - kVideoInset - d, d, d),
                        Glyphs::volume(false), kVideoMutedMark, kMarkShade);
        }
    }

private:
    VideoAttachment &_owner;
    QString _pill;
};

VideoAttachment::VideoAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref,
                                 std::optional<Corners> radius, QWidget *parent)
    : QWidget(parent), _providers(providers), _ref(ref), _local(message.bytes), _uploading(message.progress),
      _corners(radius.value_or(Corners::all(kVideoOwnRadius))), _thumb(ref.thumb),
      _marks(new Marks(*this, ref.dur ? formatDuration(*ref.dur) + QStringLiteral(" · ") + formatBytes(ref.size)
                                      : formatBytes(ref.size))),
      _onScreen(new OnScreen(*this, [this](bool visible) { _onScreenChanged(visible); })) {
    setAccessibleName(QStringLiteral("Видео"));
    new TapCatcher(*this, [this] { _open(); });
    if (_uploading) {
        _ring = new ProgressRing(kVideoRing, *_uploading, Glyphs::close(), this);
    }
}

VideoAttachment::~VideoAttachment() {
    // Set first, so that `_stop` asks for no repaints and a late visibility change does nothing.
    // `_stop` keeps the place in the set while a start is running, hence the separate `_leave`.
    _disposed = true;
    _stop();
    // A start still running finds the view gone and touches nothing.
    _leave();
}

int VideoAttachment::playingNow() {
    return static_cast<int>(playingSet().size());
}

bool VideoAttachment::_allowed() const {
    Prefs &prefs = _providers.client().prefs();
    if (!prefs.autoplayVideos() || _uploading) {
        return false;
    }
    // Local bytes need no download, so the size limit does not apply to them. For the rest a limit
    // of 10 admits up to 10,485,760 bytes, and 0 turns autoplay off.
    if (_local) {
        return true;
    }
    const qint64 mb = prefs.autoDownloadVideoMb();
    return !_ref.id.isEmpty() && mb > 0 && _ref.size <= mb * kMiB;
}

void VideoAttachment::_onScreenChanged(bool visible) {
    if (_disposed) {
        return;
    }
    if (visible) {
        startDetached(_start(), QStringLiteral("видео"));
    } else {
        _stop();
    }
}

void VideoAttachment::_leave() {
    playingSet().remove(this);
}

QCoro::Task<void> VideoAttachment::_start() {
    if (_player || _starting || _viewerOpen || !_allowed() || playingNow() >= kMaxPlaying) {
        co_return;
    }
    _starting = true;
    // No suspension lies between the limit test above and this insertion, so two starts cannot
    // both take the last place.
    playingSet().insert(this);
    QPointer<VideoAttachment> self(this);
    try {
        QByteArray bytes = co_await localOrFetched(_providers, _ref, _local);
        // The view may have been destroyed during the wait; no member, not even `_starting`, may
        // be touched before this test.
        if (!self) {
            co_return;
        }
        // Scrolling away or opening the viewer during the fetch ends here. `_stop` left the place
        // taken because `_starting` was set, so it is given back now.
        if (_disposed || _viewerOpen || !_onScreen->value()) {
            _leave();
            _starting = false;
            co_return;
        }
        // Always muted: no sound device is opened for it.
        MediaPlayer::Options options;
        options.sound = false;
        options.audioOutput = QStringLiteral("null");
        auto player = std::make_unique<MediaPlayer>(_providers.mpv(), options);
        player->setLoop(true);
        player->open(std::move(bytes));
        // An error of the player leaves the still picture, silently.
        connect(player.get(), &MediaPlayer::error, this, [this] { _stop(); }, Qt::QueuedConnection);
        _player = std::move(player);
        VideoView::Look look;
        look.fit = VideoView::Fit::cover;
        _view = new VideoView(*_player, look, this);
        _view->setGeometry(rect());
        // The clip path in `paintEvent` does not reach child widgets, so the view gets its rounded
        // corners from a mask.
        _view->setMask(_corners.path(rect()).toFillPolygon().toPolygon());
        _view->setAttribute(Qt::WA_TransparentForMouseEvents);
        _view->show();
        // The view is a newer child than the marks and would cover them.
        _marks->raise();
        update();
        _marks->update();
    } catch (const std::exception &) {
        // No player, or nothing to play: the thumbnail and the play mark stay.
        if (!self) {
            co_return;
        }
        _leave();
    }
    _starting = false;
}

void VideoAttachment::_stop() {
    // The view was built on the player, so it goes first. The player is then moved out, so
    // `_player` is already null while the player is being destroyed.
    delete _view;
    _view = nullptr;
    std::unique_ptr<MediaPlayer> player = std::move(_player);
    if (!_starting) {
        _leave();
    }
    player.reset();
    if (!_disposed) {
        update();
        _marks->update();
    }
}

void VideoAttachment::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _marks->setGeometry(rect());
    if (_view) {
        _view->setGeometry(rect());
        _view->setMask(_corners.path(rect()).toFillPolygon().toPolygon());
    }
    if (_ring) {
        _ring->move(rect().center() - QPoint(kVideoRing / 2, kVideoRing / 2));
        _ring->raise();
    }
}

void VideoAttachment::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    painter.setClipPath(_corners.path(box));
    _thumb.paint(painter, box);
}

void VideoAttachment::_open() {
    if (_viewerOpen || (_ref.id.isEmpty() && !_local)) {
        return;
    }
    RouteStack *routes = RouteStack::of(this);
    if (!routes) {
        return;
    }
    // Set before `_stop`, so a start still waiting for its bytes gives up when it resumes.
    _viewerOpen = true;
    _stop();
    auto *page = new VideoViewerPage(_providers, *routes, _ref, _local);
    connect(page, &QObject::destroyed, this, [this] {
        _viewerOpen = false;
        _onScreen->check();
        // If the check above has already led to a start, `_start` turns this second one away.
        if (_onScreen->value()) {
            startDetached(_start(), QStringLiteral("видео"));
        }
    });
    routes->push(page);
}

} // namespace tazu
