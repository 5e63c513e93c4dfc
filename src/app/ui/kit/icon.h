#pragma once

#include <QByteArray>
#include <QColor>

#include <memory>

class QPainter;
class QRectF;
class QSvgRenderer;

namespace tazu {

// A one-colour icon drawn from SVG in whatever colour its place asks for.
// A default-made icon is none and draws nothing.
class Icon final {
public:
    Icon() = default;
    // An SVG document on a 24 × 24 grid; its own colours are ignored.
    [[nodiscard]] static Icon fromSvg(const QByteArray &svg);

    [[nodiscard]] bool isNull() const { return !_svg; }
    void paint(QPainter &painter, const QRectF &box, const QColor &colour) const;

private:
    std::shared_ptr<QSvgRenderer> _svg;
};

} // namespace tazu
