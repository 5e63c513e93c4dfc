#pragma once

#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QWidget>

namespace tazu::test {

// The plain chat background that screenshots lie on instead of a wallpaper.
class Backdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).colors.background));
    }
};

} // namespace tazu::test
