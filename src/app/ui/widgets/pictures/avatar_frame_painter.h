#pragma once

#include "app/ui/widgets/pictures/avatar_frame.h"

#include <QColor>
#include <QSizeF>

class QPainter;

namespace tazu {

// Draws one avatar frame as vector shapes from the canvas width and the
// moment `progress` (0..1) of its 6 s turn. The canvas reaches beyond the
// avatar by the frame's top above and its side inset left, right and below.
class AvatarFramePainter final {
public:
    AvatarFramePainter(AvatarFrame frame, double progress, QColor colour, bool rounded);

    // The canvas of an avatar of `diameter`.
    [[nodiscard]] static QSizeF canvasFor(AvatarFrame frame, double diameter);
    // The avatar's diameter, from the canvas width alone.
    [[nodiscard]] static double diameterOf(AvatarFrame frame, double canvasWidth);
    // How far past the canvas a glow may spread, as a share of the diameter.
    [[nodiscard]] static double reach(AvatarFrame frame);
    // The neon glow's blur at `progress`, as a share of the diameter.
    [[nodiscard]] static double neonSigma(double progress);

    void paint(QPainter &painter, const QSizeF &canvas) const;
    // Whether anything drawn would differ from `old`'s drawing.
    [[nodiscard]] bool shouldRepaint(const AvatarFramePainter &old) const;

    [[nodiscard]] AvatarFramePainter withColour(QColor colour) const { return {_frame, _progress, colour, _rounded}; }

    [[nodiscard]] AvatarFrame frame() const { return _frame; }
    [[nodiscard]] double progress() const { return _progress; }

private:
    AvatarFrame _frame;
    double _progress;
    QColor _colour;
    bool _rounded;
};

} // namespace tazu
