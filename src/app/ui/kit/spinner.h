#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace tazu {

class Animation;

// A progress ring in the theme's primary colour (or one of the caller's):
// indeterminate, turning while shown and a still arc under reduced motion,
// or filled clockwise from the top to a fraction. It takes no input.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int size = 28, QWidget *parent = nullptr);

    // Over pictures the ring is white whatever the theme.
    void setColour(const QColor &colour);
    // A fraction 0..1, or nothing to turn.
    void setValue(std::optional<double> value);
    [[nodiscard]] std::optional<double> value() const { return _value; }

    // The turn within one period, 0..1.
    [[nodiscard]] double phase() const { return _phase; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _animate();

    Animation *_animation;
    double _phase = 0;
    std::optional<QColor> _colour;
    std::optional<double> _value;
};

} // namespace tazu
