#pragma once

#include <QImage>
#include <QList>
#include <QRgb>
#include <QWidget>

#include <chrono>

namespace tazu {

class Animation;

// Colour blobs drifting through a 30-second loop with no seam, while the
// view is shown and motion is allowed; otherwise they rest at phase 0. The
// blobs are soft, so each frame is drawn small and scaled up.
class MovingGradient final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kLoop{30};
    // Frames are drawn at this fraction of the view's pixels.
    static constexpr double kFrameScale = 0.25;

    explicit MovingGradient(QList<QRgb> colors, QWidget *parent = nullptr);
    ~MovingGradient() override;

    [[nodiscard]] bool isMoving() const;
    [[nodiscard]] double phase() const { return _phase; }
    // Draws the phase into the frame (the loop calls it; benchmarks and tests too).
    void setPhase(double phase);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _run();
    void _draw();

    QList<QRgb> _colors;
    Animation *_loop;
    double _phase = 0;
    QImage _frame;
};

} // namespace tazu
