#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

class QPainterPath;

namespace tazu {

// The sticker editor's frame: a checkerboard under the picture, which the
// user drags and zooms (wheel or the platform's pinch) inside the frame's
// shape, an optional white outline along the shape and an optional caption.
// Everything but the checkerboard is what the sticker becomes.
class StickerFrame final : public QWidget {
    Q_OBJECT

public:
    enum class Shape { square, circle };

    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 8;
    // How far the picture may move away from the frame's edge, in logical px.
    static constexpr double kFreeMargin = 300;
    static constexpr double kCornerRadius = 36;
    static constexpr double kOutlineWidth = 7;

    explicit StickerFrame(QImage picture, QWidget *parent = nullptr);

    // A square edge of `edge` logical px.
    void setEdge(int edge);
    // A new shape places the picture afresh.
    void setShape(Shape shape);
    [[nodiscard]] Shape shape() const { return _shape; }
    void setOutline(bool on);
    [[nodiscard]] bool outline() const { return _outline; }
    // Drawn trimmed; blanks alone draw nothing.
    void setCaption(const QString &caption);
    [[nodiscard]] double zoom() const { return _zoom; }

    // The layers alone, on transparency, scaled into a `pixels` square.
    [[nodiscard]] QImage render(int pixels) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The layers in logical px of the frame.
    void _paintLayers(QPainter &painter) const;
    [[nodiscard]] QPainterPath _shapePath(double inset) const;
    void _zoomAt(QPointF focus, double factor);
    // Keeps the frame inside the picture's box grown by the free margin.
    void _clamp();

    QImage _picture;
    double _edge = 1;
    Shape _shape = Shape::square;
    bool _outline = true;
    QString _caption;
    // The picture's box (the frame, covered) is scaled by _zoom about the
    // frame's top left, then moved by _offset.
    double _zoom = 1;
    QPointF _offset;
    std::optional<QPointF> _dragFrom;
};

} // namespace tazu
