#pragma once

#include "app/ui/kit/drawing_cache.h"

#include <QFont>
#include <QRgb>
#include <QWidget>

namespace tazu {

// White text of the call screen, centred: on one line cut with an ellipsis,
// on up to `maxLines` lines, or (0) on as many as it needs, keeping its line
// breaks. A tabular text draws each digit in a cell as wide as the widest,
// so a running time does not jump. Never interprets markup.
class CallText final : public QWidget {
    Q_OBJECT

public:
    CallText(int pixelSize, QFont::Weight weight, int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] const QString &text() const { return _text; }
    void setTabular(bool on);
    void setColour(QRgb colour);
    void setAlignment(Qt::Alignment alignment);
    [[nodiscard]] const QFont &font() const { return _font; }

    // The lines `text` takes at `width`.
    [[nodiscard]] QStringList lines(int width) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] double _tabularWidth(const QString &line) const;
    void _drawTabular(QPainter &painter, const QRectF &box, const QString &line) const;
    void _draw(QPainter &painter) const;
    // Drawn again only for a new text, look or size: the call screen's
    // background moves under it all the time.
    void _changed();

    QString _text;
    QFont _font;
    int _maxLines;
    bool _tabular = false;
    QRgb _colour;
    Qt::Alignment _alignment = Qt::AlignHCenter;
    DrawingCache _drawing;
};

} // namespace tazu
