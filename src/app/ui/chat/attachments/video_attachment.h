#pragma once

#include "app/data/media_ref.h"
#include "app/ui/chat/attachments/attachment_pieces.h"
#include "app/ui/widgets/bubble/corners.h"

#include <QByteArray>
#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

namespace tazu {

class MediaPlayer;
class Providers;
class VideoView;
struct ChatMessage;

// A video in a message: its blurred thumbnail with a play mark, the length
// and the size; while at least half of it is on screen and autoplay allows,
// it plays muted and looping on a player of its own. At most two inline
// videos in the whole program hold a player at a time. A tap opens the
// video viewer.
class VideoAttachment final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxPlaying = 2;

    VideoAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref,
                    std::optional<Corners> radius, QWidget *parent = nullptr);
    ~VideoAttachment() override;

    // Holds a playing player.
    [[nodiscard]] bool playing() const { return _player != nullptr; }
    [[nodiscard]] bool starting() const { return _starting; }
    [[nodiscard]] bool onScreen() const { return _onScreen->value(); }
    [[nodiscard]] MediaPlayer *player() const { return _player.get(); }
    // The inline videos that hold a player or are making one.
    [[nodiscard]] static int playingNow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Marks;

    [[nodiscard]] bool _allowed() const;
    void _onScreenChanged(bool visible);
    QCoro::Task<void> _start();
    void _stop();
    void _open();
    void _leave();

    Providers &_providers;
    MediaRef _ref;
    std::optional<QByteArray> _local;
    std::optional<double> _uploading;
    Corners _corners;
    ThumbBackground _thumb;
    std::unique_ptr<MediaPlayer> _player;
    VideoView *_view = nullptr;
    Marks *_marks;
    ProgressRing *_ring = nullptr;
    OnScreen *_onScreen;
    bool _starting = false;
    bool _disposed = false;
    bool _viewerOpen = false;
};

} // namespace tazu
