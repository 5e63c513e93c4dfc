/*
 * Gets a still out of a video by running a silent player until it delivers a frame at the video's
 * real size, then encodes it as PNG. That size is unknown until something is drawn, so the player
 * draws a tiny probe first and the full frame after it. Frames, errors and the time limit meet in
 * one completer, and the outer function turns exceptions into an empty result.
 */
#include "app/ui/widgets/pictures/video_frame.h"

#include "app/media/media_player.h"
#include "util/completer.h"
#include "util/error.h"

#include <QBuffer>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace tazu {

namespace {

// Any size makes the player draw; the first frame then tells the real one.
const QSize kProbeSize(16, 16);

QByteArray pngOf(const QImage &image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "png")) {
        throw FormatError(QStringLiteral("кадр не сохранился"));
    }
    return png;
}

QCoro::Task<QImage> firstFrame(MediaPlayer &player, QByteArray bytes, std::chrono::milliseconds limit) {
    Completer<QImage> done;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [done]() mutable {
        done.fail(std::make_exception_ptr(StateError(QStringLiteral("видео не показало кадр вовремя"))));
    });
    // The timer is the context object, so these connections end with this call and not with the
    // player.
    QObject::connect(&player, &MediaPlayer::error, &timer, [done](const QString &message) mutable {
        done.fail(std::make_exception_ptr(StateError(message)));
    });
    bool rewound = false;
    QObject::connect(&player, &MediaPlayer::frameChanged, &timer, [&player, done, &rewound]() mutable {
        const QSize size = player.videoSize();
        if (!size.isValid()) {
            return;
        }
        // For a 1920 × 1080 video the 16 × 16 probe does not match and leads to the rewind below;
        // a 16 × 16 video finishes here at once.
        if (player.frame().size() == size) {
            done.complete(player.frame());
            return;
        }
        // The probe frame told the size: draw the very first frame again at it.
        if (!rewound) {
            // Set once, so further small frames that arrive before the full one do not seek again.
            rewound = true;
            player.pause();
            player.setFrameSize(size);
            player.seek(0);
        }
    });
    // The handlers and the timer are in place before open(), so an early error or frame is not
    // missed.
    timer.start(limit);
    player.setFrameSize(kProbeSize);
    player.open(std::move(bytes));
    co_return co_await done;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> videoFrame(MpvLoader &mpv, QByteArray bytes, VideoFrameTimings timings) {
    try {
        const MediaPlayer::Options options{.sound = false};
        auto player = std::make_unique<MediaPlayer>(mpv, options);
        const QImage frame = co_await firstFrame(*player, std::move(bytes), timings.firstFrame);
        co_return pngOf(frame);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "кадр видео: %s\n", error.what());
    }
    co_return std::nullopt;
}

} // namespace tazu
