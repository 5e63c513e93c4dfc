#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

class QBuffer;
class QMovie;

namespace tazu {

// A picture fitted whole and centred on black, zoomed by the wheel around
// the pointer up to a largest scale and panned by dragging while zoomed.
// GIFs play. Every view starts at the identity transformation.
class ZoomPanView final : public QWidget {
    Q_OBJECT

public:
    // Each wheel notch multiplies the scale by this.
    static constexpr double kStep = 1.25;

    ZoomPanView(const QByteArray &bytes, double maxScale, QWidget *parent = nullptr);
    ~ZoomPanView() override;

    // The picture's rectangle as drawn now; none when it did not decode.
    [[nodiscard]] std::optional<QRectF> pictureRect() const;
    // The largest scale along an axis of the current transformation.
    [[nodiscard]] double scale() const { return _scale; }
    [[nodiscard]] bool animated() const { return _movie != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QSizeF _pictureSize() const;
    [[nodiscard]] QRectF _fitted() const;
    // Keeps the zoomed picture over the area: no black gap where it could fill.
    void _clampOffset();

    double _maxScale;
    QImage _image;
    std::unique_ptr<QBuffer> _gifData;
    std::unique_ptr<QMovie> _movie;
    double _scale = 1;
    QPointF _offset;
    std::optional<QPointF> _dragFrom;
};

} // namespace tazu
