#pragma once

#include "util/async_mutex.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tazu {

class RtcMediaStream;
class RtcMediaTrack;

// Collects the peer's tracks of one call into one stream for the renderer:
// at most one audio and one video track, the latest of each kind. Adds and
// the close run one at a time, so a close waits for an add in progress and
// an add after it does nothing.
class RemoteCallMedia final {
public:
    using MakeStream = std::function<std::shared_ptr<RtcMediaStream>()>;
    using StreamReady = std::function<QCoro::Task<void>(std::shared_ptr<RtcMediaStream>)>;

    RemoteCallMedia(MakeStream makeStream, StreamReady ready);

    [[nodiscard]] const std::shared_ptr<RtcMediaStream> &stream() const { return _stream; }
    [[nodiscard]] bool closed() const { return _closed; }

    // A failure inside is swallowed.
    QCoro::Task<void> add(std::shared_ptr<RtcMediaTrack> track);
    QCoro::Task<void> close();

private:
    QCoro::Task<void> _add(std::shared_ptr<RtcMediaTrack> track);

    MakeStream _makeStream;
    StreamReady _ready;
    std::shared_ptr<RtcMediaStream> _stream;
    bool _closed = false;
    AsyncMutex _chain;
};

} // namespace tazu
