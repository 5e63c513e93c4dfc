#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>

namespace tazu {

class IconButton;
class KeepAwake;
class MediaPlayer;
class Slider;

// A player's video on screen: covering the area or fitted whole, at an
// alignment, on black or on nothing; optionally with the kit's controls.
// While the player plays it keeps the screen awake, unless made without.
class VideoView final : public QWidget {
    Q_OBJECT

public:
    enum class Fit { cover, contain };
    struct Look final {
        Fit fit = Fit::contain;
        // Each -1..1: (-1, -1) pins the picture's top-left corner to the area's.
        QPointF alignment{};
        // Around a fitted picture: nothing, else black.
        bool transparent = false;
        bool controls = false;
        bool keepAwake = true;
        // Gaussian blur of the frames, in logical pixels; 0 for none.
        double blur = 0;
    };

    // The player must outlive the view.
    VideoView(MediaPlayer &player, const Look &look, QWidget *parent = nullptr);
    ~VideoView() override;

    // Where the frame lands in the view.
    [[nodiscard]] QRectF frameRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _buildControls();
    void _askFrame();
    void _onPlaying(bool playing);
    void _showState();
    void _takeFrame();

    MediaPlayer &_player;
    Look _look;
    std::unique_ptr<KeepAwake> _awake;
    QImage _frame;
    QWidget *_bar = nullptr;
    IconButton *_playButton = nullptr;
    IconButton *_pauseButton = nullptr;
    Slider *_seek = nullptr;
    IconButton *_mute = nullptr;
    IconButton *_unmute = nullptr;
    Slider *_volume = nullptr;
    IconButton *_fullScreen = nullptr;
};

} // namespace tazu
