#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class RtcMediaStream;
class RtcMediaTrack;

// The newest frame of a video track for the event loop. At most one frame
// waits for delivery; a slower consumer gets the newest, never a queue.
class RtcVideoRenderer final : public QObject {
    Q_OBJECT

public:
    RtcVideoRenderer();
    ~RtcVideoRenderer() override;

    // No track id means the stream's first video track; nothing to show
    // when there is none.
    void attach(const RtcMediaStream &stream, const std::optional<QString> &trackId);
    void detach();

    [[nodiscard]] QImage frame() const { return _frame; }
    [[nodiscard]] QSize frameSize() const { return _frame.size(); }
    // Frames come upright.
    [[nodiscard]] int rotation() const { return 0; }

signals:
    void frameChanged();

private:
    struct Inbox;
    void _take();
    void _release();

    std::shared_ptr<Inbox> _inbox;
    std::shared_ptr<std::function<void(const QImage &)>> _listener;
    std::shared_ptr<RtcMediaTrack> _track;
    QImage _frame;
};

} // namespace tazu
