/*
 * Gathers incoming tracks into one stream, made on the first add, and hands that stream to the
 * ready callback after each add that gets through. The lock is held across the callback, so the
 * next track waits until it finishes.
 */
#include "app/calls/remote_call_media.h"

#include "app/rtc/rtc_media_track.h"

namespace tazu {

RemoteCallMedia::RemoteCallMedia(MakeStream makeStream, StreamReady ready)
    : _makeStream(std::move(makeStream)), _ready(std::move(ready)) {}

QCoro::Task<void> RemoteCallMedia::add(std::shared_ptr<RtcMediaTrack> track) {
    auto guard = co_await _chain.lock();
    try {
        co_await _add(std::move(track));
    } catch (...) {
        // One bad track does not stop the next.
    }
}

QCoro::Task<void> RemoteCallMedia::_add(std::shared_ptr<RtcMediaTrack> track) {
    if (_closed) {
        co_return;
    }
    if (!_stream) {
        _stream = _makeStream();
    }
    if (_closed || !_stream) {
        co_return;
    }
    // The loop walks its own list, so removing a track from the stream does not disturb it.
    const QList<std::shared_ptr<RtcMediaTrack>> present = _stream->tracks();
    bool held = false;
    for (const auto &other : present) {
        if (other->id() == track->id()) {
            held = true;
        } else if (other->kind() == track->kind()) {
            _stream->remove(other);
        }
    }
    if (!held) {
        _stream->add(track);
    }
    if (!_closed) {
        co_await _ready(_stream);
    }
}

QCoro::Task<void> RemoteCallMedia::close() {
    // Set before waiting for the lock, so an add already running sees it at its next check.
    _closed = true;
    auto guard = co_await _chain.lock();
    if (_stream) {
        _stream->dispose();
        _stream.reset();
    }
}

} // namespace tazu
