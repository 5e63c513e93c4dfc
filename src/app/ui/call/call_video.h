#pragma once

#include <QWidget>

namespace tazu {

class RtcVideoRenderer;

// The newest picture of a video renderer: covering the box and cropped, or
// fitted whole on black; mirrored for the own camera. Black until the
// first frame comes.
class CallVideoView final : public QWidget {
    Q_OBJECT

public:
    CallVideoView(RtcVideoRenderer &renderer, bool mirror, bool cover, QWidget *parent = nullptr);

    void setCover(bool cover);
    [[nodiscard]] bool cover() const { return _cover; }
    [[nodiscard]] bool mirrored() const { return _mirror; }
    // Rounds the corners, for the small preview.
    void setRadius(double radius);
    [[nodiscard]] RtcVideoRenderer &renderer() const { return _renderer; }
    // Where the picture lands in the view; the whole view before a frame comes.
    [[nodiscard]] QRectF frameRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RtcVideoRenderer &_renderer;
    bool _mirror;
    bool _cover;
    double _radius = 0;
};

// Whether the peer's video covers a box by default: when its orientation,
// turned by `rotation` degrees, matches the box's; a shared screen and a
// video of unknown size are fitted inside.
[[nodiscard]] bool videoCoversByDefault(QSize video, int rotation, QSize box, bool sharedScreen);

} // namespace tazu
