#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct _GstElement;

namespace tazu::rtc {

// The decoded frames of one video track, from an appsink, handed to whoever
// listens on GStreamer's thread. Nothing is handed on after `close`.
class FrameFeed final {
public:
    using Listener = std::function<void(const QImage &)>;

    // Feeds the frames of `appsink` (BGRx) to `feed`.
    static void attach(_GstElement *appsink, const std::shared_ptr<FrameFeed> &feed);

    // A listener held weakly: it ends when its owner drops it.
    void listen(const std::shared_ptr<Listener> &listener);
    void forget(const std::shared_ptr<Listener> &listener);
    void close();

    void deliver(const QImage &frame);

private:
    std::mutex _mutex;
    std::vector<std::weak_ptr<Listener>> _listeners;
    bool _closed = false;
};

} // namespace tazu::rtc
