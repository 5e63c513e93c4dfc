#pragma once

#include "util/error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tazu {

// The qualities offered for a video, in the order the dialog lists them.
// `balanced` is the default wherever no choice was made; `original` sends
// the video as it is.
enum class VideoQuality { small, balanced, high, original };

inline constexpr std::array<VideoQuality, 4> kVideoQualities = {
    VideoQuality::small, VideoQuality::balanced, VideoQuality::high, VideoQuality::original};

[[nodiscard]] QString qualityLabel(VideoQuality quality);
// Bounds of the short and the long side in pixels, and the video bit rate in
// bits per second; 0 for `original`.
[[nodiscard]] int shortSide(VideoQuality quality);
[[nodiscard]] int longSide(VideoQuality quality);
[[nodiscard]] qint64 videoBitrate(VideoQuality quality);

// The displayed size and length of a video.
struct VideoInfo {
    // Already swapped for a video turned by 90 or 270 degrees.
    int width = 0;
    int height = 0;
    // Finite and above 0.
    double seconds = 0;
    std::optional<QByteArray> thumb;

    // Reads "width", "height", "seconds" and the optional "thumb"; a side of
    // at most 1 px or a duration that is not a finite positive number fails
    // with "Не удалось прочитать видео".
    [[nodiscard]] static VideoInfo fromMap(const QVariantMap &map);
};

// The encoded size at `quality`: even sides, never enlarged, the aspect kept
// up to rounding down.
[[nodiscard]] QSize dimensions(VideoQuality quality, const VideoInfo &info);

// Files above this size are sent only by path: their bytes are never loaded.
inline constexpr qint64 kLargestLoadedVideo = 209'715'200;

struct PreparedVideo {
    // The video to send; empty when it is only known by path (a source
    // opened by path and sent as it is) or larger than kLargestLoadedVideo.
    QByteArray bytes;
    qint64 size = 0;
    // "video/mp4" when re-encoded, else the source's type.
    QString mime;
    VideoInfo info;
    // Re-encoded bytes are sent (the file is then renamed to ".mp4").
    bool compressed = false;
};

// The exception of a cancelled preparation; callers end quietly on it.
class VideoCancelled final : public TazuError {
public:
    VideoCancelled() : TazuError(QStringLiteral("Подготовка видео отменена")) {}
};

// Shared by everything one dialog runs. Once cancelled, it stays cancelled.
class VideoCancellation final {
public:
    [[nodiscard]] bool cancelled() const noexcept { return _cancelled.load(); }
    // Marks it cancelled and kills the program that runs for it now.
    void cancel();
    // Throws VideoCancelled once cancelled.
    void check() const;

    // Kills the external program that runs for it now, when one does.
    std::function<void()> kill;

private:
    // Also read by file copies on worker threads.
    std::atomic<bool> _cancelled = false;
};

// One video being prepared: a private copy in its own temporary folder,
// probed with ffprobe and re-encoded with ffmpeg on request.
class VideoCompression final {
public:
    using Cancellation = std::shared_ptr<VideoCancellation>;
    using Progress = std::function<void(double)>;

    // Copies the bytes into a new private folder and probes them; on any
    // failure the folder is gone before the error is passed on.
    [[nodiscard]] static QCoro::Task<std::unique_ptr<VideoCompression>> open(QByteArray bytes, QString name,
                                                                            QString mime, Cancellation cancellation);
    // The same for a file on disk: only a regular file is taken, copied by the
    // file system off the event loop and never read into memory.
    [[nodiscard]] static QCoro::Task<std::unique_ptr<VideoCompression>> openPath(QString path, QString name,
                                                                                QString mime,
                                                                                Cancellation cancellation);

    // Kills a running program and removes the folder unless `close` did.
    ~VideoCompression();
    VideoCompression(const VideoCompression &) = delete;
    VideoCompression &operator=(const VideoCompression &) = delete;

    // One at a time: a second call while one runs, or any call after `close`,
    // fails with "Подготовка видео уже идёт". `progress` hears 0..0.99 while
    // ffmpeg runs and 1.0 at the end.
    [[nodiscard]] QCoro::Task<PreparedVideo> compress(VideoQuality quality, Cancellation cancellation,
                                                      Progress progress = {});
    // Ends a running compression and deletes the folder; safe to call again.
    [[nodiscard]] QCoro::Task<void> close();

    // The picked bytes; empty for a video opened by path.
    [[nodiscard]] const QByteArray &source() const;
    [[nodiscard]] const QString &sourceMime() const;
    [[nodiscard]] const QString &directory() const;
    [[nodiscard]] const QString &sourcePath() const;
    [[nodiscard]] const VideoInfo &info() const;

private:
    struct State;

    // Runs one external program found on PATH, without a shell. Standard
    // output goes line by line to `onLine` when given, else into the answer.
    static QCoro::Task<QString> _run(QString program, QStringList arguments, Cancellation cancellation,
                                     std::function<void(const QString &)> onLine = {});
    static QCoro::Task<VideoInfo> _probeLinux(QString path, Cancellation cancellation);

    explicit VideoCompression(std::shared_ptr<State> state);

    static QCoro::Task<std::unique_ptr<VideoCompression>> _open(std::shared_ptr<State> state,
                                                                Cancellation cancellation);
    static QCoro::Task<PreparedVideo> _compress(std::shared_ptr<State> state, VideoQuality quality,
                                                Cancellation cancellation, Progress progress);
    static QCoro::Task<PreparedVideo> _work(std::shared_ptr<State> state, VideoQuality quality,
                                            Cancellation cancellation, Progress progress);
    static QCoro::Task<void> _close(std::shared_ptr<State> state);

    // Shared with the coroutines that run on it, so that they outlive it safely.
    std::shared_ptr<State> _state;
};

} // namespace tazu
