#pragma once

#include <QWidget>

#include <memory>

namespace tazu {

class ThemeManager;

// Every avatar frame at 44 and 110 px and every particle effect on a
// 340 × 152 card, at one moment: what tazu-look-gallery renders.
class LookGallery final : public QWidget {
public:
    LookGallery(bool rounded, double progress, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _rounded;
    double _progress;
};

// The gallery in `theme`'s colours, in a window of its size; grab the window for the picture.
[[nodiscard]] std::unique_ptr<QWidget> showLookGallery(ThemeManager &theme, bool rounded, double progress);

} // namespace tazu
