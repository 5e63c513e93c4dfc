/*
 * Carries a video track's frames from the feed's thread to the event loop. The listener puts each
 * frame into the inbox and queues a delivery if none is waiting; `_take` then moves the frame out
 * and announces it. Every attachment gets an inbox of its own, by which a late delivery knows it
 * is stale. Only the inbox is locked, so attaching and detaching belong on the application's
 * thread, where deliveries run.
 */
#include "app/rtc/rtc_video_renderer.h"

#include "app/rtc/rtc_frame_feed.h"
#include "app/rtc/rtc_media_track.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <mutex>

namespace tazu {

// Shared with the feed's thread: the newest frame, and whether a delivery
// is already queued.
struct RtcVideoRenderer::Inbox {
    std::mutex mutex;
    QImage newest;
    bool queued = false;
};

RtcVideoRenderer::RtcVideoRenderer() = default;

RtcVideoRenderer::~RtcVideoRenderer() {
    // Silent: nobody listens to a renderer being destroyed.
    _release();
}

void RtcVideoRenderer::attach(const RtcMediaStream &stream, const std::optional<QString> &trackId) {
    detach();
    for (const auto &track : stream.tracks()) {
        if (track->kind() == RtcMediaKind::video && (!trackId || track->id() == *trackId)) {
            _track = track;
            break;
        }
    }
    if (!_track) {
        return;
    }
    auto inbox = std::make_shared<Inbox>();
    _inbox = inbox;
    const QPointer<RtcVideoRenderer> self(this);
    std::weak_ptr<Inbox> weak = inbox;
    _listener = std::make_shared<std::function<void(const QImage &)>>([weak, self](const QImage &frame) {
        auto box = weak.lock();
        if (!box) {
            return;
        }
        const std::lock_guard lock(box->mutex);
        box->newest = frame;
        // With three frames before the loop runs, the first queues a delivery and the others only
        // replace `newest`, so the third is shown.
        if (box->queued) {
            return;
        }
        box->queued = true;
        // The application is the context because this runs on the feed's thread, where the
        // renderer may already be going away; `self` is tested only once the call runs in the
        // loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, self] {
                // Gone, or attached elsewhere since.
                if (self && weak.lock() == self->_inbox && self->_inbox) {
                    self->_take();
                }
            },
            Qt::QueuedConnection);
    });
    _track->frames()->listen(_listener);
}

void RtcVideoRenderer::_take() {
    {
        // The frame and the flag change under one lock: a frame slipping in between would find
        // `queued` still set and get no delivery. The signal waits until the lock is released, so
        // a slot may detach.
        const std::lock_guard lock(_inbox->mutex);
        _frame = std::exchange(_inbox->newest, QImage());
        _inbox->queued = false;
    }
    emit frameChanged();
}

void RtcVideoRenderer::_release() {
    if (_track) {
        _track->frames()->forget(_listener);
    }
    _track.reset();
    _listener.reset();
    _inbox.reset();
}

void RtcVideoRenderer::detach() {
    _release();
    if (!_frame.isNull()) {
        _frame = QImage();
        emit frameChanged();
    }
}

} // namespace tazu
