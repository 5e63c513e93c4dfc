#pragma once

#include <QObject>

class QMargins;
class QRect;
class QWidget;

namespace tazu {

// Where a window now at `current` goes so that its frame, `frame` around it,
// lies within the screen's free area `available`: it keeps its size where
// that fits and moves in from the edges it crosses.
[[nodiscard]] QRect fitToScreen(const QRect &current, const QMargins &frame, const QRect &available);

// Fits a top-level window and its frame to its screen's free area once the
// window manager has drawn the frame, which the opening size can only guess.
class ScreenFit final : public QObject {
public:
    explicit ScreenFit(QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &_window;
};

} // namespace tazu
