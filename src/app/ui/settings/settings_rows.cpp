#include "app/ui/settings/settings_rows.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kChevronPx = 24;

class Chevron final : public QWidget {
public:
    Chevron() { setFixedSize(kChevronPx, kChevronPx); }

    [[nodiscard]] QSize sizeHint() const override { return {kChevronPx, kChevronPx}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
        Glyphs::chevronRight().paint(painter, QRectF(rect()),
                                     kit::colour(ThemeManager::of(this).colors.muted, opacity));
    }
};

} // namespace

namespace SettingsRows {

QWidget *gap(int height) {
    auto *space = new QWidget;
    space->setFixedHeight(height);
    return space;
}

ListRow *opener(Icon icon, const QString &title, const QString &subtitle) {
    auto *row = new ListRow(std::move(icon), title, subtitle);
    row->setTrailing(new Chevron);
    return row;
}

void clear(QLayout &layout) {
    while (QLayoutItem *item = layout.takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace SettingsRows

} // namespace tazu
