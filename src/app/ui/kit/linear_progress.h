#pragma once

#include <QColor>
#include <QWidget>

#include <optional>
#include <utility>

namespace tazu {

class Animation;

// A thin progress bar in the theme's primary colour over a faint track:
// filled to a fraction, or, without one, a segment moving across while
// shown (still under reduced motion). It takes no input.
class LinearProgress final : public QWidget {
    Q_OBJECT

public:
    explicit LinearProgress(QWidget *parent = nullptr);

    // A fraction 0..1, or nothing for indeterminate.
    void setValue(std::optional<double> value);
    [[nodiscard]] std::optional<double> value() const { return _value; }
    // Over pictures the bar is drawn in the caller's colours, not the theme's.
    void setColours(const QColor &bar, const QColor &track);

    // Where the moving segment is within one period, 0..1.
    [[nodiscard]] double phase() const { return _phase; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _animate();

    Animation *_animation;
    std::optional<double> _value = 0.0;
    double _phase = 0;
    std::optional<std::pair<QColor, QColor>> _colours;
};

} // namespace tazu
