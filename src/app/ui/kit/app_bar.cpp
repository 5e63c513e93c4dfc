/*
 * Lays out a back button on the left and action buttons on the right, and paints the title itself
 * in the gap between them. Since the title is no widget, _titleRect() works out its box from the
 * buttons' current geometry, for both painting and the size hint. The setters end by asking for a
 * repaint, which reads the theme's colours afresh.
 */
#include "app/ui/kit/app_bar.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/kit_texts.h"
#include "app/ui/kit/theme_manager.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tazu {

namespace {

constexpr int kTitleGap = 4;

} // namespace

AppBar::AppBar(const QString &title, QWidget *parent)
    : QWidget(parent), _title(title),
      _back(new IconButton(Glyphs::back(), QString::fromUtf8(kit::kBackText), this)), _actions(new QHBoxLayout) {
    setFixedHeight(kit::kAppBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kit::kAppBarPadding, 0, kit::kAppBarPadding, 0);
    layout->setSpacing(0);
    layout->addWidget(_back);
    layout->addStretch(1);
    _actions->setSpacing(0);
    layout->addLayout(_actions);
    _back->hide();
    connect(_back, &IconButton::clicked, this, &AppBar::backRequested);
}

void AppBar::setTitle(const QString &title) {
    _title = title;
    update();
}

void AppBar::setBackVisible(bool on) {
    _back->setVisible(on);
    update();
}

// The bar is the button's parent and destroys it, so the returned pointer is not the caller's to
// delete.
IconButton *AppBar::addAction(const Icon &icon, const QString &tooltip) {
    auto *button = new IconButton(icon, tooltip, this);
    _actions->addWidget(button);
    return button;
}

Button *AppBar::addTextAction(const QString &label) {
    auto *button = new Button(Button::Kind::text, label, this);
    _actions->addWidget(button);
    return button;
}

void AppBar::setScrolledUnder(bool on) {
    _scrolledUnder = on;
    update();
}

void AppBar::setBackground(std::optional<QColor> colour) {
    _background = std::move(colour);
    update();
}

QSize AppBar::sizeHint() const {
    // Must stay the font that paintEvent() uses, or the hint would not fit the drawn title.
    const QFontMetrics metrics(kit::font(kit::kAppBarTitlePx, QFont::Medium));
    return {static_cast<int>(_titleRect().left()) + metrics.horizontalAdvance(_title) + kit::kAppBarTitleInset,
            kit::kAppBarHeight};
}

QRectF AppBar::_titleRect() const {
    // isVisibleTo() tells whether the button would show even while the bar itself is hidden.
    // QRect::right() is the last pixel inside, hence the + 1: a button at 4 with width 40 has
    // right() 43, so with the gap of 4 the title begins at 48.
    const double left = _back->isVisibleTo(this) ? _back->geometry().right() + 1 + kTitleGap
                                                 : kit::kAppBarTitleInset;
    double right = width() - kit::kAppBarTitleInset;
    if (_actions->count() > 0) {
        right = _actions->geometry().left() - kTitleGap;
    }
    // A narrow bar can put right before left, as with 90 and 120; the width is then 0 rather than
    // -30.
    return {left, 0, std::max(0.0, right - left), static_cast<double>(height())};
}

void AppBar::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), _background.value_or(kit::colour(theme.colors.panel)));
    if (_scrolledUnder) {
        painter.fillRect(QRectF(0, height() - kit::kAppBarScrolledElevation, width(), kit::kAppBarScrolledElevation),
                         kit::colour(theme.scheme.shadow, 0.3));
    }
    const QFont font = kit::font(kit::kAppBarTitlePx, QFont::Medium);
    painter.setFont(font);
    painter.setPen(kit::colour(theme.scheme.onSurface));
    const QRectF box = _titleRect();
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(_title, Qt::ElideRight, static_cast<int>(box.width())));
}

} // namespace tazu
