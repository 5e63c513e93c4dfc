#pragma once

#include "app/ui/kit/ink.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPixmap>

class QTimer;

namespace tazu {

class Animation;
struct EmojiPickerConfig;

// The painted grid of emoji: square cells in the configured columns, only
// the rows in view drawn. A tap picks; holding a cell that has skin tones
// asks for them instead. With the keyboard focus one cell is current, ringed:
// arrows, Home/End and the page keys move it, Enter or Space picks it.
class EmojiGrid final : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Cell {
        QString text;
        // Has skin tones: marked, and held to show them.
        bool toned = false;
    };

    EmojiGrid(const EmojiPickerConfig &config, QWidget *parent);
    ~EmojiGrid() override;

    // Shows `cells` from the top, or `emptyText` while there are none.
    void setCells(QList<Cell> cells, const QString &emptyText = {});
    // The next setCells slides in from the right (1) or the left (-1),
    // pushing what is shown now out.
    void slideNext(int direction);
    [[nodiscard]] const QList<Cell> &cells() const { return _cells; }
    [[nodiscard]] const QString &emptyText() const { return _emptyText; }
    // The width and height of a cell.
    [[nodiscard]] double cellEdge() const;
    // The pixel size emoji are drawn at.
    [[nodiscard]] int emojiPx() const;
    // Cell `index` in viewport coordinates, scrolled.
    [[nodiscard]] QRectF cellRect(int index) const;
    // The cell the keyboard is on; -1 before any.
    [[nodiscard]] int current() const { return _current; }

signals:
    void picked(const QString &text);
    void held(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    [[nodiscard]] int _cellAt(QPointF at) const;
    // Where a navigation key leads from the current cell; -1 for other keys.
    [[nodiscard]] int _keyTarget(int key) const;
    // Makes the cell current and scrolls it into view.
    void _setCurrent(int index);
    void _paintCells(QPainter &painter) const;
    void _updateRange();

    const EmojiPickerConfig &_config;
    QList<Cell> _cells;
    QString _emptyText;
    Ink _ink;
    QTimer *_hold;
    Animation *_slide;
    QPixmap _previous;
    int _direction = 0;
    double _progress = 1;
    int _pressed = -1;
    int _hovered = -1;
    int _current = -1;
    bool _wasHeld = false;
};

} // namespace tazu
