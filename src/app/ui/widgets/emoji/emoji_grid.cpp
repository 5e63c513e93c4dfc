/*
 * Lays out, paints and handles input for a scrolling grid of emoji cells. Everything is worked out
 * from the cell index, the column count and the scroll value: cellRect() turns an index into a
 * place, _cellAt() a point into an index, and _updateRange() keeps the scroll bar in step with the
 * cells and the width. Mouse and keyboard handlers move three indices (pressed, hovered, current),
 * where -1 means none, and end in picked() or held(). For a sliding change of content, slideNext()
 * must be called before setCells(), which starts the animation.
 */
#include "app/ui/widgets/emoji/emoji_grid.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/emoji/emoji_drawability.h"
#include "app/ui/widgets/emoji/emoji_picker_config.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

// Emoji fill most of their cell, up to the configured size.
constexpr double kEmojiShare = 0.8;
constexpr double kMarker = 4;
constexpr double kMarkerInset = 3;
constexpr double kHoverOpacity = 0.08;
constexpr double kCurrentRing = 2;
constexpr double kCurrentOpacity = 0.6;

} // namespace

// The config is kept by reference, here and for painting later, so its owner must outlive the
// grid.
EmojiGrid::EmojiGrid(const EmojiPickerConfig &config, QWidget *parent)
    : QAbstractScrollArea(parent), _config(config), _ink(*viewport()), _hold(new QTimer(this)),
      _slide(new Animation(this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QColor handle = config.icon;
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{width:6px;background:transparent;margin:0}"
                       "QScrollBar::handle:vertical{background:rgba(%1,%2,%3,110);border-radius:3px;min-height:24px}"
                       "QScrollBar::add-line,QScrollBar::sub-line{height:0}"
                       "QScrollBar::add-page,QScrollBar::sub-page{background:none}")
            .arg(handle.red())
            .arg(handle.green())
            .arg(handle.blue()));
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    _hold->setSingleShot(true);
    _hold->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(_hold, &QTimer::timeout, this, [this] {
        // Set before held() goes out, so the release that ends this press does not pick the cell
        // as well. The ink is let go here for the same press, and the release handler then leaves
        // it alone.
        _wasHeld = true;
        _ink.release();
        emit held(_pressed);
    });
}

EmojiGrid::~EmojiGrid() = default;

void EmojiGrid::setCells(QList<Cell> cells, const QString &emptyText) {
    _cells = std::move(cells);
    _emptyText = emptyText;
    // The indices and a running hold refer to the old cells; left as they are, they could point
    // past the end of the new list.
    _pressed = -1;
    _hovered = -1;
    _current = hasFocus() && !_cells.isEmpty() ? 0 : -1;
    _hold->stop();
    // The range comes from the new cell count, so it is set before the scroll value goes back to
    // the top.
    _updateRange();
    verticalScrollBar()->setValue(0);
    // Non-zero when slideNext() was called before; otherwise the new cells appear at once.
    if (_direction != 0) {
        _slide->start(0, 1, _config.tabChange, Curve::standard,
                      [this](double progress) {
                          _progress = progress;
                          viewport()->update();
                      },
                      [this] {
                          _direction = 0;
                          _previous = QPixmap();
                          viewport()->update();
                      });
    }
    viewport()->update();
}

void EmojiGrid::slideNext(int direction) {
    _slide->stop();
    // Grabs the viewport while the old cells are still in place. With progress at 0 the picture
    // covers the view and the cells are drawn one full width aside.
    _previous = viewport()->grab();
    _direction = direction;
    _progress = 0;
}

double EmojiGrid::cellEdge() const {
    // Kept fractional so the columns fill the width exactly: 350 pixels in 8 columns give 43.75.
    return double(viewport()->width()) / std::max(1, _config.columns);
}

int EmojiGrid::emojiPx() const {
    // An edge of 43 gives 34.4, so 34 pixels, or 32 if that is the configured largest. At least 1,
    // because a font's pixel size must be above zero.
    return std::max(1, std::min(_config.largestEmoji, int(std::floor(cellEdge() * kEmojiShare))));
}

QRectF EmojiGrid::cellRect(int index) const {
    const double edge = cellEdge();
    const int columns = std::max(1, _config.columns);
    // With 8 columns, an edge of 40 and a scroll of 30, cell 10 is in column 2 of row 1 and lies
    // at x 80, y 10.
    return {(index % columns) * edge, (index / columns) * edge - verticalScrollBar()->value(), edge, edge};
}

int EmojiGrid::_cellAt(QPointF at) const {
    const double edge = cellEdge();
    // A point at or past the right edge would give a column beyond the last and so hit the first
    // cell of the next row.
    if (edge <= 0 || at.x() < 0 || at.x() >= viewport()->width()) {
        return -1;
    }
    const int column = int(at.x() / edge);
    const int row = int((at.y() + verticalScrollBar()->value()) / edge);
    const int index = row * _config.columns + column;
    return index >= 0 && index < _cells.size() ? index : -1;
}

void EmojiGrid::_updateRange() {
    const int columns = std::max(1, _config.columns);
    // Rounds up to count a short last row: 17 cells in 8 columns make 3 rows. At an edge of 40
    // that is 120 pixels, so a viewport 100 high scrolls by up to 20.
    const int rows = int((_cells.size() + columns - 1) / columns);
    const int content = int(std::ceil(rows * cellEdge()));
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, int(cellEdge())));
}

void EmojiGrid::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    _updateRange();
}

void EmojiGrid::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), _config.background);
    if (_direction != 0 && !_previous.isNull()) {
        const double width = viewport()->width();
        // Old picture and new cells move side by side. For direction 1, a width of 400 and
        // progress 0.25, the picture is at -100 and the cells start at 300.
        painter.drawPixmap(QPointF(-_direction * _progress * width, 0), _previous);
        painter.translate(_direction * (1 - _progress) * width, 0);
    }
    _paintCells(painter);
}

void EmojiGrid::_paintCells(QPainter &painter) const {
    if (_cells.isEmpty()) {
        if (!_emptyText.isEmpty()) {
            painter.setPen(_config.emptyRecentColour);
            painter.setFont(kit::font(_config.emptyRecentPx));
            painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, _emptyText);
        }
        return;
    }
    const double edge = cellEdge();
    if (edge <= 0) {
        return;
    }
    const int columns = std::max(1, _config.columns);
    const int scrolled = verticalScrollBar()->value();
    // Rows touched by the view, partly visible ones included: an edge of 40, a scroll of 30 and a
    // height of 100 give rows 0 to 3. `last` is one past the final cell, cut to the list's size.
    const int firstRow = int(scrolled / edge);
    const int lastRow = int((scrolled + viewport()->height()) / edge);
    const int first = firstRow * columns;
    const int last = std::min(int(_cells.size()), (lastRow + 1) * columns);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Hover, ink and ring are painted before the emoji and so lie beneath them. Index -1 fails
    // each range test, as `first` is not below 0.
    if (_hovered >= first && _hovered < last) {
        QColor hover = _config.icon;
        hover.setAlphaF(kHoverOpacity);
        QPainterPath shape;
        shape.addEllipse(cellRect(_hovered));
        painter.fillPath(shape, hover);
    }
    // The pressed index stays set after the release, so the ink goes on being painted in that
    // cell.
    if (_pressed >= first && _pressed < last) {
        QPainterPath shape;
        shape.addEllipse(cellRect(_pressed));
        _ink.paint(painter, shape, _config.icon);
    }
    if (hasFocus() && _current >= first && _current < last) {
        QColor ring = _config.icon;
        ring.setAlphaF(kCurrentOpacity);
        painter.setPen(QPen(ring, kCurrentRing));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline, so half its width is taken off each side to keep the
        // ring inside the cell.
        const double inset = kCurrentRing / 2;
        painter.drawEllipse(cellRect(_current).adjusted(inset, inset, -inset, -inset));
    }
    painter.setFont(EmojiDrawability::font(_config.family, emojiPx()));
    painter.setPen(_config.icon);
    for (int i = first; i < last; ++i) {
        const QRectF box = cellRect(i);
        painter.drawText(box, Qt::AlignCenter, _cells[i].text);
        if (_cells[i].toned) {
            const QPointF corner = box.bottomRight() - QPointF(kMarkerInset, kMarkerInset);
            const QPointF marker[] = {corner, corner - QPointF(kMarker, 0), corner - QPointF(0, kMarker)};
            // The next emoji needs the text pen again, which the marker replaces with none.
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(_config.toneIndicator);
            painter.drawPolygon(marker, 3);
            painter.restore();
        }
    }
}

void EmojiGrid::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    _pressed = _cellAt(event->position());
    _wasHeld = false;
    if (_pressed < 0) {
        return;
    }
    _ink.press(event->position());
    // The keyboard carries on from the cell last pressed.
    _current = _pressed;
    if (_cells[_pressed].toned) {
        _hold->start();
    }
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || _pressed < 0) {
        return;
    }
    _hold->stop();
    const int pressed = _pressed;
    const bool wasHeld = std::exchange(_wasHeld, false);
    if (!wasHeld) {
        _ink.release();
    }
    // A press that became a hold, or that ends over another cell, picks nothing.
    if (!wasHeld && _cellAt(event->position()) == pressed) {
        emit picked(_cells[pressed].text);
    }
}

void EmojiGrid::mouseMoveEvent(QMouseEvent *event) {
    const int over = _cellAt(event->position());
    // Leaving the cell ends the hold for good: coming back does not restart it, though a release
    // there still picks.
    if (_pressed >= 0 && over != _pressed) {
        _hold->stop();
    }
    if (over != _hovered) {
        _hovered = over;
        viewport()->update();
    }
}

int EmojiGrid::_keyTarget(int key) const {
    const int columns = std::max(1, _config.columns);
    const int last = int(_cells.size()) - 1;
    const int at = std::max(0, _current);
    // Whole rows only, and at least one: a height of 100 at an edge of 40 gives 2 rows, so 16
    // cells in 8 columns. The caller makes sure there are cells, as `last` would be -1 without
    // them.
    const int page = std::max(1, int(viewport()->height() / std::max(1.0, cellEdge()))) * columns;
    switch (key) {
    case Qt::Key_Left:
        return std::max(0, at - 1);
    case Qt::Key_Right:
        return std::min(last, at + 1);
    case Qt::Key_Up:
        return at >= columns ? at - columns : at;
    case Qt::Key_Down:
        // From the row above a short last row, to its end.
        return at / columns < last / columns ? std::min(last, at + columns) : at;
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    case Qt::Key_PageUp:
        // With less than a page above, goes to the top row in the same column: from 10 in 8
        // columns to 2.
        return at >= page ? at - page : at % columns;
    case Qt::Key_PageDown:
        return std::min(last, at + page);
    default:
        return -1;
    }
}

void EmojiGrid::_setCurrent(int index) {
    _current = index;
    const QRectF box = cellRect(index);
    QScrollBar *bar = verticalScrollBar();
    // Floor above and ceil below, so that no fraction of the cell stays hidden: a top of -10.5
    // scrolls back by 11.
    if (box.top() < 0) {
        bar->setValue(bar->value() + int(std::floor(box.top())));
    } else if (box.bottom() > viewport()->height()) {
        bar->setValue(bar->value() + int(std::ceil(box.bottom() - viewport()->height())));
    }
    viewport()->update();
}

void EmojiGrid::keyPressEvent(QKeyEvent *event) {
    if (_cells.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (_current >= 0) {
            emit picked(_cells[_current].text);
        }
        return;
    default:
        break;
    }
    // A navigation key is used up even when the target is the current cell, so the scroll area
    // does not scroll on it.
    if (const int target = _keyTarget(event->key()); target >= 0) {
        _setCurrent(target);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void EmojiGrid::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    // A current cell from an earlier focus is kept, since losing the focus hides the ring but
    // leaves the index.
    if (_current < 0 && !_cells.isEmpty()) {
        // The first cell in view, so the keyboard starts where the eyes are.
        const int columns = std::max(1, _config.columns);
        const int top = int(verticalScrollBar()->value() / std::max(1.0, cellEdge())) * columns;
        _current = std::min(int(_cells.size()) - 1, top);
    }
    viewport()->update();
}

void EmojiGrid::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void EmojiGrid::leaveEvent(QEvent *event) {
    _hovered = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

} // namespace tazu
