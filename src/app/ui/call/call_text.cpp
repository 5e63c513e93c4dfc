/*
 * A widget lays out one string as one elided line, a limited number of wrapped lines or as many as
 * it takes, and paints it through a cached drawing. lines() decides the breaking for both
 * heightForWidth() and _draw(), so the height given to layouts and the lines painted agree. Each
 * setter that alters the look ends in _changed(), which drops the cached drawing; setText() also
 * tells the layout that the size may differ. Tabular drawing is a special path for a single line
 * that fits.
 */
#include "app/ui/call/call_text.h"

#include "app/ui/call/call_style.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_lines.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tazu {
namespace {

// Enough for any text that has no limit of its own.
constexpr int kUnlimited = 1000;

} // namespace

CallText::CallText(int pixelSize, QFont::Weight weight, int maxLines, QWidget *parent)
    : QWidget(parent), _font(kit::font(pixelSize, weight)), _maxLines(maxLines), _colour(call_style::kText) {
    // The height follows from the width through heightForWidth(), so a layout must ask for it; the
    // Fixed vertical policy keeps it from stretching the text beyond that.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CallText::setText(const QString &text) {
    // Setting the same text again costs neither a new layout nor a new drawing, so callers may
    // repeat it freely.
    if (text != _text) {
        _text = text;
        updateGeometry();
        _changed();
    }
}

void CallText::setTabular(bool on) {
    _tabular = on;
    _changed();
}

void CallText::setColour(QRgb colour) {
    _colour = colour;
    _changed();
}

void CallText::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    _changed();
}

QStringList CallText::lines(int width) const {
    if (_text.isEmpty()) {
        return {};
    }
    if (_maxLines == 1) {
        // Line breaks become spaces here, since a single line has to hold every paragraph before
        // it is cut.
        return {QFontMetricsF(_font).elidedText(QString(_text).replace(u'\n', u' '), Qt::ElideRight, width)};
    }
    QStringList out;
    for (const QString &paragraph : _text.split(u'\n')) {
        // The limit is shared by all paragraphs: with a maximum of 3 and 2 lines already taken,
        // the next paragraph may wrap to 1 line. A maximum of 0 lifts the limit.
        const int left = _maxLines > 0 ? _maxLines - int(out.size()) : kUnlimited;
        if (left <= 0) {
            break;
        }
        // A blank paragraph still takes one line, which keeps empty lines between paragraphs.
        out.append(paragraph.isEmpty() ? QStringList{QString()} : wrappedLines(paragraph, _font, width, left));
    }
    return out;
}

QSize CallText::sizeHint() const {
    const QFontMetricsF metrics(_font);
    double widest = 0;
    for (const QString &line : _text.split(u'\n')) {
        widest = std::max(widest, _tabular ? _tabularWidth(line) : metrics.horizontalAdvance(line));
    }
    return {int(std::ceil(widest)), heightForWidth(int(std::ceil(widest)))};
}

QSize CallText::minimumSizeHint() const {
    return {0, int(std::ceil(QFontMetricsF(_font).height()))};
}

int CallText::heightForWidth(int width) const {
    // Empty text still counts as one line, so the widget keeps its height when the text goes away.
    // The width is raised to at least 1 before measuring.
    const qsizetype count = std::max<qsizetype>(1, lines(std::max(1, width)).size());
    return int(std::ceil(QFontMetricsF(_font).height() * double(count)));
}

double CallText::_tabularWidth(const QString &line) const {
    const QFontMetricsF metrics(_font);
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c) {
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    }
    double width = 0;
    for (const QChar c : line) {
        width += c.isDigit() ? digit : metrics.horizontalAdvance(c);
    }
    return width;
}

void CallText::_drawTabular(QPainter &painter, const QRectF &box, const QString &line) const {
    const QFontMetricsF metrics(_font);
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c) {
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    }
    const double total = _tabularWidth(line);
    // Starts the line so that it is centred as a whole: a 60 wide line in a 100 wide box begins 20
    // in.
    double x = _alignment & Qt::AlignLeft ? box.left() : box.left() + (box.width() - total) / 2;
    for (const QChar c : line) {
        const double cell = c.isDigit() ? digit : metrics.horizontalAdvance(c);
        painter.drawText(QRectF(x, box.top(), cell, box.height()), Qt::AlignCenter, QString(c));
        x += cell;
    }
}

void CallText::_changed() {
    // The drawing is dropped before the repaint is asked for, since paintEvent() paints through
    // the cache.
    _drawing.clear();
    update();
}

void CallText::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    _drawing.paint(painter, *this, [this](QPainter &into) { _draw(into); });
}

void CallText::_draw(QPainter &painter) const {
    painter.setFont(_font);
    painter.setPen(QColor::fromRgba(_colour));
    const double lineHeight = QFontMetricsF(_font).height();
    const QStringList shown = lines(width());
    double y = 0;
    for (const QString &line : shown) {
        const QRectF box(0, y, width(), lineHeight);
        // lines() cuts by the ordinary widths, and digit cells can make the same line wider. A
        // line that no longer fits in cells is drawn the ordinary way.
        if (_tabular && shown.size() == 1 && _tabularWidth(line) <= width()) {
            _drawTabular(painter, box, line);
        } else {
            painter.drawText(box, int(_alignment | Qt::AlignVCenter), line);
        }
        y += lineHeight;
    }
}

} // namespace tazu
