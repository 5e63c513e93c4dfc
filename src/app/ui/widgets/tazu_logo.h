#pragma once

#include "app/look/app_icon_style.h"

#include <QPointer>
#include <QWidget>

namespace tazu {

class Appearance;

// The program's round logo in the app icon style of the appearance
// (night without one), redrawn when the style changes.
class TazuLogo final : public QWidget {
    Q_OBJECT

public:
    TazuLogo(double size, const Appearance *appearance, QWidget *parent = nullptr);

    // Another edge; the widget takes its size.
    void setEdge(double size);
    [[nodiscard]] AppIconStyle style() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _size = 0;
    QPointer<const Appearance> _appearance;
};

} // namespace tazu
