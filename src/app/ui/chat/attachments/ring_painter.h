#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace tazu {

class MediaProgress;

// The progress ring around a round video, over the whole square: while
// active a faint track, a dot at the arc's end, and the arc from the top,
// clockwise, as far as the progress. Only it repaints when the progress moves.
class RingPainter final : public QWidget {
    Q_OBJECT

public:
    RingPainter(MediaProgress &progress, QColor colour, QWidget *parent = nullptr);

    void setActive(bool on);
    [[nodiscard]] bool active() const { return _active; }
    // The centre of the dot at the arc's end, in the painter's coordinates.
    [[nodiscard]] QPointF dotCentre() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QRectF _line() const;

    QPointer<MediaProgress> _progress;
    QColor _colour;
    bool _active = false;
};

} // namespace tazu
