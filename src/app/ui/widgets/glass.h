#pragma once

#include <QImage>
#include <QObject>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace tazu {

// A bar's translucent background: what lies behind the bar grabbed at a
// quarter of its size, blurred, scaled back up and clipped to the bar, under
// the bar's colour at 72 %. The blurred backdrop is kept until invalidate()
// says what lies behind changed.
class Glass final : public QObject {
    Q_OBJECT

public:
    static constexpr double kSigma = 24;
    static constexpr double kOpacity = 0.72;
    static constexpr int kScale = 4;

    // Lives on `bar`; `behind` is the widget whose content it shows.
    Glass(QWidget &bar, QWidget &behind, double sigma = kSigma);

    void setOn(bool on);
    [[nodiscard]] bool on() const { return _on; }
    void invalidate();
    // How often the backdrop was grabbed and blurred.
    [[nodiscard]] int grabs() const { return _grabs; }
    // Whether some glass is grabbing now: the paints that causes change nothing behind.
    [[nodiscard]] static bool grabbing();

    // The bar's background: on its glass when it has one that is on, else opaque.
    static void over(QPainter &painter, QWidget &bar, const QColor &colour);
    // As over(), in `glassColour` while the glass is on.
    static void over(QPainter &painter, QWidget &bar, const QColor &colour, const QColor &glassColour);

private:
    void _paint(QPainter &painter, const QColor &colour);
    void _grab();

    QWidget &_bar;
    QWidget &_behind;
    double _sigma;
    bool _on = false;
    bool _valid = false;
    QImage _backdrop;
    int _grabs = 0;
};

// Reports a height after a layout only when it differs from the last one
// reported, and only once the current turn of the event loop has finished.
class Measured final {
public:
    using Report = std::function<void(int)>;

    Measured(QObject &context, Report report) : _context(context), _report(std::move(report)) {}

    void laidOut(int height);

private:
    QObject &_context;
    Report _report;
    std::optional<int> _last;
};

} // namespace tazu
