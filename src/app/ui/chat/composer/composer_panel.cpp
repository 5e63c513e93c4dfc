/*
 * Shows the emoji view alone or, when a sticker view is given, stacks both views under a
 * two-segment switch. A choice on the switch moves the highlight and the visible view together,
 * then passes the index to the caller's callback, so the callback already finds `tab()` up to
 * date.
 */
#include "app/ui/chat/composer/composer_panel.h"

#include "app/ui/kit/segmented_button.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kTabHeight = 38;

} // namespace

ComposerPanel::ComposerPanel(int initialTab, OnTab onTab, QWidget *emoji, QWidget *stickers, QWidget *parent)
    : QWidget(parent), _views(new QStackedWidget(this)) {
    setFixedHeight(kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _views->addWidget(emoji);
    // Without stickers `initialTab` and `onTab` go unused, and the stack stays on its single page,
    // index 0.
    if (stickers) {
        _views->addWidget(stickers);
        _tabs = new SegmentedButton({{QStringLiteral("Смайлики")}, {QStringLiteral("Стикеры")}}, this);
        _tabs->setFixedHeight(kTabHeight);
        _tabs->setFocusPolicy(Qt::NoFocus);
        _tabs->setSelected(initialTab);
        _views->setCurrentIndex(initialTab);
        connect(_tabs, &SegmentedButton::selectedChanged, this, [this, onTab = std::move(onTab)](int index) {
            _tabs->setSelected(index);
            _views->setCurrentIndex(index);
            onTab(index);
        });
        column->addWidget(_tabs);
    }
    column->addWidget(_views, 1);
}

int ComposerPanel::tab() const {
    return _views->currentIndex();
}

} // namespace tazu
