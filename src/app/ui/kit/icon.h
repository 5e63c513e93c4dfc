#pragma once

#include <QByteArray>
#include <QColor>

#include <memory>
#include <vector>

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
    struct Drawn;

    std::shared_ptr<QSvgRenderer> _svg;
    // The latest drawings at their sizes and colours, shared by the copies:
    // a screen over a moving background draws the same icons many times a second.
    std::shared_ptr<std::vector<Drawn>> _drawn;
};

} // namespace tazu
