#pragma once

#include "app/data/media_ref.h"
#include "app/ui/chat/attachments/attachment_pieces.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace tazu {

class Animation;
class CircleFocus;
class FrameTicker;
class MediaPlayer;
class MediaProgress;
class Providers;
class RingPainter;
class VideoView;
struct ChatMessage;

// A round video message: the video clipped to a circle with a progress ring
// around it. While at least half of it is on screen it loops by itself,
// muted (at most three in the whole program). A tap plays it with sound
// from its start, enlarged, and the ring then seeks when dragged; only one
// round video has the sound at a time.
class CircleAttachment final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxSilent = 3;
    // The side while it plays with sound, where the bubble has room.
    static constexpr double kExpandedSide = 360;

    CircleAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref, double size,
                     double expandedSize, QWidget *parent = nullptr);
    ~CircleAttachment() override;

    // What names it in CircleFocus.
    [[nodiscard]] const QString &key() const { return _key; }
    [[nodiscard]] MediaPlayer *player() const { return _player.get(); }
    [[nodiscard]] bool silent() const { return _silent; }
    [[nodiscard]] bool busy() const { return _busy; }
    // Holds a player that plays with sound.
    [[nodiscard]] bool withSound() const { return _player && !_silent; }
    [[nodiscard]] bool onScreen() const { return _onScreen->value(); }
    // The square's side now.
    [[nodiscard]] double side() const { return _side; }
    [[nodiscard]] Animation &resizing() const { return *_resize; }
    [[nodiscard]] double progress() const;
    [[nodiscard]] std::optional<double> drag() const { return _drag; }
    [[nodiscard]] std::optional<double> seekTarget() const { return _seekTarget; }
    // The length the ring measures, in milliseconds.
    [[nodiscard]] double length() const { return _length(); }
    [[nodiscard]] const RingPainter &ring() const { return *_ring; }
    // The elapsed time shown while it plays with sound.
    [[nodiscard]] QString elapsedText() const;
    // The round videos that loop silently or are starting to.
    [[nodiscard]] static int silentNow();

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The square grew or shrank: the bubble around it is laid out again.
    void sideChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Marks;
    class Elapsed;

    [[nodiscard]] bool _autoplay() const;
    [[nodiscard]] bool _playable() const { return !_ref.id.isEmpty() || _local.has_value(); }
    void _onScreenChanged(bool visible);
    QCoro::Task<void> _startSilent();
    QCoro::Task<void> _tap();
    void _open(QByteArray bytes);
    void _focusIn();
    void _toSilent();
    void _stop();
    void _onFocus();
    void _onPosition(double seconds);
    void _onPlaying(bool playing);
    void _seekEnd();
    [[nodiscard]] bool _seekPending();
    [[nodiscard]] double _length() const;
    [[nodiscard]] double _now() const;
    void _tick();
    void _leaveSilent();
    void _refresh();
    void _setSide(double side);
    void _place();

    Providers &_providers;
    // The message's client id, or "#" and its server id without one.
    QString _key;
    MediaRef _ref;
    std::optional<QByteArray> _local;
    std::optional<double> _uploading;
    double _size;
    double _expanded;
    ThumbBackground _thumb;
    CircleFocus &_focus;
    std::unique_ptr<MediaPlayer> _player;
    // Made with the mute option: it cannot be given sound, only replaced.
    bool _muted = false;
    // What the player plays, opened again when it loops once more after its end.
    QByteArray _bytes;
    VideoView *_view = nullptr;
    RingPainter *_ring;
    Marks *_marks;
    Elapsed *_elapsed;
    ProgressRing *_spinner = nullptr;
    OnScreen *_onScreen;
    MediaProgress *_progress;
    FrameTicker *_ticker;
    Animation *_resize;
    bool _silent = false;
    bool _busy = false;
    bool _playing = false;
    bool _disposed = false;
    double _lastPosition = 0;
    qint64 _stampedAt = 0;
    double _duration = 0;
    std::optional<double> _drag;
    std::optional<double> _seekTarget;
    qint64 _seekAt = 0;
    double _side;
    double _target;
};

} // namespace tazu
