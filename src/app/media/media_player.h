#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>
#include <mutex>
#include <optional>

struct mpv_handle;

namespace tazu {

class MpvLoader;
class VideoOutput;
struct MpvApi;

// One libmpv player: plays media held in memory (never written to a file),
// one item at a time, and draws its video into pictures of the size a view
// asks. Every signal arrives on the thread that made the player, through
// its event loop. Destroying it stops libmpv's threads.
class MediaPlayer final : public QObject {
    Q_OBJECT

public:
    struct Options final {
        // Muted from creation (volume 0) when false.
        bool sound = true;
        // libmpv's audio output; empty for the sound server's ("null" in tests).
        QString audioOutput{};
    };

    static constexpr auto kBufferBytes = "32MiB";

    // A StateError with the reason when libmpv cannot be used.
    MediaPlayer(MpvLoader &loader, const Options &options, QObject *parent = nullptr);
    ~MediaPlayer() override;

    // Replaces the current item with `bytes` and starts playing it. A
    // playlist, or media that cannot be opened, ends in error().
    void open(QByteArray bytes);
    void play();
    void pause();
    void seek(double seconds);
    // 0 (silent) to 1 (full).
    void setVolume(double volume);
    void setSpeed(double speed);
    // Plays the item again and again until turned off.
    void setLoop(bool on);

    // Read back from libmpv.
    [[nodiscard]] bool playing() const { return _playing; }
    [[nodiscard]] bool paused() const;
    [[nodiscard]] double position() const;
    [[nodiscard]] std::optional<double> duration() const;
    [[nodiscard]] double volume() const;
    [[nodiscard]] double speed() const;
    [[nodiscard]] bool loop() const;

    // Frames: drawn at this size whenever libmpv has a new one, and the held
    // one again when the size changes while paused.
    void setFrameSize(const QSize &size);
    [[nodiscard]] const QImage &frame() const { return _frame; }
    // The display size of the video; invalid before it is known or without video.
    [[nodiscard]] QSize videoSize() const;

signals:
    void playingChanged(bool playing);
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void completed();
    void error(const QString &message);
    void frameChanged();

private:
    struct Source;

    void _drain();
    void _drawFrame();
    void _setPlaying(bool playing);
    void _fail(const QString &message);
    [[nodiscard]] double _double(const char *name) const;
    void _command(std::initializer_list<const char *> args);
    static void _onWakeup(void *self);

    const MpvApi &_api;
    mpv_handle *_handle = nullptr;
    std::unique_ptr<Source> _source;
    std::unique_ptr<VideoOutput> _output;
    bool _playing = false;
    bool _loaded = false;
    // A seek asked before the item is loaded, made once it is.
    std::optional<double> _pendingSeek;
    QSize _frameSize;
    QImage _frame;
    bool _redrawQueued = false;
};

} // namespace tazu
