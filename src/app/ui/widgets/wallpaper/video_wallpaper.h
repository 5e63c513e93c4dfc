#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRgb>
#include <QWidget>

#include <memory>

namespace tazu {

class GradientPainter;
class MediaPlayer;
class MpvLoader;
class VideoView;

// A video looping silently behind a chat, covering the area at the
// wallpaper's alignment. The gradient of the wallpaper's colours shows
// while it starts and for good when it fails ("видео-фон: …" on stderr).
// The player goes with the view.
class VideoWallpaper final : public QWidget {
    Q_OBJECT

public:
    // `blur` is the frames' Gaussian sigma in logical pixels (0 for sharp).
    VideoWallpaper(MpvLoader &loader, const QByteArray &bytes, const QList<QRgb> &colors, QPointF alignment,
                   double blur = 0, QWidget *parent = nullptr);
    ~VideoWallpaper() override;

    [[nodiscard]] bool failed() const { return _failed; }
    // None once failed.
    [[nodiscard]] MediaPlayer *player() const { return _player.get(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _fail(const QString &message);

    GradientPainter *_placeholder;
    std::unique_ptr<MediaPlayer> _player;
    VideoView *_view = nullptr;
    bool _failed = false;
};

} // namespace tazu
