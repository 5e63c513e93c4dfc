#pragma once

#include <QPainterPath>
#include <QWidget>

namespace tazu {

class LightLabel;
class LinearProgress;
class Spinner;

// The veil over an avatar while its picture uploads: black at 60 % in the
// avatar's shape, a white ring 32 px across and, with a known progress,
// the percentage under it. A negative progress is unknown: the ring turns.
// Taps pass through it.
class AvatarUploadScrim final : public QWidget {
    Q_OBJECT

public:
    AvatarUploadScrim(double progress, QPainterPath shape, QWidget *parent = nullptr);

    void setProgress(double progress);
    [[nodiscard]] double progress() const { return _progress; }
    // "50%", or empty while the progress is unknown.
    [[nodiscard]] QString percentText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double _progress;
    QPainterPath _shape;
    Spinner *_ring;
    LightLabel *_percent;
};

// The band over a cover while it uploads: a fade to black at 60 % at the
// bottom with "Готовлю фон…" or the percentage over a white 4 px bar.
class CoverUploadProgress final : public QWidget {
    Q_OBJECT

public:
    explicit CoverUploadProgress(double progress, QWidget *parent = nullptr);

    void setProgress(double progress);
    [[nodiscard]] double progress() const { return _progress; }
    [[nodiscard]] QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _progress;
    LightLabel *_label;
    LinearProgress *_bar;
};

// round(progress × 100) and "%".
[[nodiscard]] QString percentOf(double progress);

} // namespace tazu
