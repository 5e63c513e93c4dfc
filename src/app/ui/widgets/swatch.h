#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/pressable.h"

#include <QColor>
#include <QList>

namespace tazu {

// One round colour choice, 42 px across: no fill without colours, the
// colour for one, a diagonal gradient (top left to bottom right) for more.
// A selected swatch has a thick ring in the on-surface colour and shows its
// icon, or without one a check mark that contrasts with the first colour.
// A click anywhere in the circle is a choice; the tooltip shows on hover.
class Swatch final : public Pressable {
    Q_OBJECT

public:
    static constexpr int kSize = 42;

    explicit Swatch(QWidget *parent = nullptr);

    void setColors(QList<QColor> colors);
    void setSelected(bool selected);
    // An icon drawn in the centre at `px`, in place of the check mark.
    void setIcon(Icon icon, const QColor &colour, double px);
    // A letter drawn in the centre (bold), in place of the check mark.
    void setLetter(const QString &letter, const QColor &colour);
    // Back to the check mark alone.
    void clearIcon();

    [[nodiscard]] const QList<QColor> &colors() const { return _colors; }
    [[nodiscard]] bool isSelected() const { return _selected; }

    // The rainbow an own-colour choice shows while it is not selected:
    // red, yellow, green, cyan, blue, purple.
    [[nodiscard]] static QList<QColor> rainbow();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &pos) const override;

private:
    QList<QColor> _colors;
    bool _selected = false;
    Icon _icon;
    QString _letter;
    QColor _iconColour;
    double _iconPx = 0;
};

} // namespace tazu
