#pragma once

#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace tazu {

// A day separator: a centred pill between rows.
class DayChip final {
public:
    explicit DayChip(QString text) : _text(std::move(text)) {}

    // The row's height for a row `width` wide.
    [[nodiscard]] double height(double width) const;
    // The pill within a row of `width`.
    [[nodiscard]] QRectF pill(double width) const;
    void paint(QPainter &painter, double width) const;

private:
    QString _text;
};

// A centred service line (system messages, wallpaper notices); a click on
// the pill calls its tap, when it has one.
class ServiceChip final {
public:
    explicit ServiceChip(QString text, std::function<void()> onTap = {})
        : _text(std::move(text)), _onTap(std::move(onTap)) {}

    [[nodiscard]] double height(double width) const;
    [[nodiscard]] QRectF pill(double width) const;
    void paint(QPainter &painter, double width) const;
    [[nodiscard]] bool tappable() const { return bool(_onTap); }
    // A click at `point` of a row `width` wide: calls the tap on the pill; true when it did.
    bool tap(QPointF point, double width) const;

private:
    QString _text;
    std::function<void()> _onTap;
};

// The dark pill a meta line sits on over pictures and stickers.
namespace TimeOverlay {

inline constexpr double kPadH = 6;
inline constexpr double kPadV = 2;

void paint(QPainter &painter, const QRectF &pill);

} // namespace TimeOverlay

} // namespace tazu
