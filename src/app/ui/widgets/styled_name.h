#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace tazu {

// `colour` made lighter or darker in steps until it reads on `surface`.
[[nodiscard]] QColor readableOn(const QColor &colour, const QColor &surface);

// A display name in the profile's name colours: none, the given style; one,
// that colour made readable on the surface; several, a left-to-right
// gradient over the letters. Cut with an ellipsis after `maxLines` lines.
// A value, so painted rows draw it without a widget.
class StyledName final {
public:
    struct Style {
        QFont font;
        // Used when the profile has no name colours; in a view, an invalid
        // colour follows the theme's on-surface colour.
        QColor colour;
    };

    StyledName(QString text, QList<qint64> colors, Style style, QColor surface, int maxLines = 1,
               Qt::Alignment align = Qt::AlignLeft);

    // The lines as shown within `width`, and their box.
    [[nodiscard]] QSizeF size(double width) const;
    void paint(QPainter &painter, const QRectF &box) const;

    [[nodiscard]] const QString &text() const { return _text; }
    // The readable colours the name is drawn in; empty for the plain style.
    [[nodiscard]] const QList<QColor> &colours() const { return _colours; }

private:
    [[nodiscard]] QStringList _lines(double width) const;

    QString _text;
    Style _style;
    QList<QColor> _colours;
    int _maxLines;
    Qt::Alignment _align;
};

// A thin widget around a styled name, on the theme's surface unless told.
class StyledNameView final : public QWidget {
public:
    StyledNameView(QString text, QList<qint64> colors, StyledName::Style style, int maxLines = 1,
                   QWidget *parent = nullptr);

    // The colour the name stands on, for readable name colours; none: the theme's surface.
    void setSurface(std::optional<QColor> surface);
    void setAlignment(Qt::Alignment align);
    [[nodiscard]] const QString &text() const { return _text; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] StyledName _name() const;

    QString _text;
    QList<qint64> _colors;
    StyledName::Style _style;
    int _maxLines;
    std::optional<QColor> _surface;
    Qt::Alignment _align = Qt::AlignLeft;
};

} // namespace tazu
