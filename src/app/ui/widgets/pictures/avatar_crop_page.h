#pragma once

#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QTransform>
#include <QWidget>

#include <optional>

namespace tazu {

class LightLabel;
class LightTextButton;
class Spinner;

// The square the user moves and zooms a picture in (1× to 6×): the picture
// always covers it, and the circle in it is what others will see.
class CropViewport final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 6;

    explicit CropViewport(QWidget *parent = nullptr);

    void setImage(QImage image);
    // A new side fits the picture afresh.
    void setSide(double side);
    [[nodiscard]] double side() const { return _side; }
    // The picture's pixels per laid-out pixel at 1×: its shorter side fills the square.
    [[nodiscard]] double scale() const { return _scale; }
    // From the laid-out picture to the square.
    [[nodiscard]] const QTransform &transform() const { return _transform; }
    // The visible square in image pixels, within the image.
    [[nodiscard]] QRectF visibleCrop() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _fit();
    void _clamp();

    QImage _image;
    double _side = 300;
    double _scale = 1;
    bool _laidOut = false;
    QTransform _transform;
    std::optional<QPointF> _dragFrom;
};

// A full-window black page on which the user picks the square of a picture
// for an avatar. It answers the 640 × 640 JPEG, or none when left.
class AvatarCropPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kResultSide = 640;

    explicit AvatarCropPage(QByteArray bytes, QWidget *parent = nullptr);
    ~AvatarCropPage() override;

    [[nodiscard]] Completer<std::optional<QByteArray>>::Awaiter answer() const { return _answer.future(); }
    [[nodiscard]] CropViewport &viewport() const { return *_viewport; }
    [[nodiscard]] LightTextButton &doneAction() const { return *_done; }
    // The error shown in place of the picture; empty when none.
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] bool decoded() const { return _decoded; }

signals:
    // Back was pressed or the picture was answered: whoever showed the page closes it.
    void leaving();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> _decode(QByteArray bytes);
    QCoro::Task<void> _finish();
    void _showError(const QString &text);
    void _layoutSide();

    QByteArray _bytes;
    QWidget *_stage;
    CropViewport *_viewport;
    Spinner *_spinner;
    LightLabel *_error;
    LightTextButton *_done;
    Completer<std::optional<QByteArray>> _answer;
    bool _decoded = false;
    bool _busy = false;
};

} // namespace tazu
