/*
 * Makes the small parts that settings pages share and empties a layout before a rebuild. The
 * widgets come back without a parent, so the caller owns them until a layout or another widget
 * takes them.
 */
#include "app/ui/settings/settings_rows.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kColumnBelow = 8;
constexpr int kChevronPx = 24;

class Chevron final : public QWidget {
public:
    Chevron() { setFixedSize(kChevronPx, kChevronPx); }

    [[nodiscard]] QSize sizeHint() const override { return {kChevronPx, kChevronPx}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Qt passes a disabled state down to children, so the chevron dims together with its row.
        const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
        Glyphs::chevronRight().paint(painter, QRectF(rect()),
                                     kit::colour(ThemeManager::of(this).colors.muted, opacity));
    }
};

} // namespace

QWidget *insetNote(TextLabel *label) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(kit::kRowPaddingH, 0, kit::kRowPaddingH, kColumnBelow);
    label->setWordWrap(true);
    column->addWidget(label);
    return box;
}

void clearRows(QLayout &rows) {
    while (QLayoutItem *item = rows.takeAt(0)) {
        // A layout item does not own its widget, so each needs its own delete. The widget goes at
        // once, so a caller must not be inside a signal from one of these rows. An item without a
        // widget gives null, which delete accepts.
        delete item->widget();
        delete item;
    }
}

QWidget *rowSpace(int height) {
    auto *space = new QWidget;
    space->setFixedHeight(height);
    return space;
}

ListRow *openerRow(Icon icon, const QString &title, const QString &subtitle) {
    auto *row = new ListRow(std::move(icon), title, subtitle);
    row->setTrailing(new Chevron);
    return row;
}

} // namespace tazu
