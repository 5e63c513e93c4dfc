/*
 * Paints a row of equally wide icon tabs with a sliding indicator. A click is just reported
 * through tabClicked(); the choice changes when setCurrent() is called. `_current` switches at
 * once and decides which icon is highlighted, while `_indicator` follows it as a fractional tab
 * number driven by the animation. The config is kept by reference, so it must outlive the bar.
 */
#include "app/ui/widgets/emoji/emoji_category_bar.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/widgets/emoji/emoji_picker_config.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <array>
#include <cmath>

namespace tazu {

namespace {

constexpr double kIconPx = 22;
constexpr double kIndicatorHeight = 2;
constexpr double kDividerHeight = 1;

// The order has to match the cases of tabIcon(), since a tab's number picks both its name and its
// icon.
const std::array<QString, EmojiCategoryBar::kTabs> kTabNames = {
    QStringLiteral("Недавние"),    QStringLiteral("Смайлики и люди"), QStringLiteral("Животные и природа"),
    QStringLiteral("Еда и напитки"), QStringLiteral("Занятия"),       QStringLiteral("Путешествия и места"),
    QStringLiteral("Предметы"),    QStringLiteral("Символы"),         QStringLiteral("Флаги"),
};

Icon tabIcon(int tab) {
    switch (tab) {
    case 0: return Glyphs::clock();
    case 1: return Glyphs::smiley();
    case 2: return Glyphs::paw();
    case 3: return Glyphs::fastFood();
    case 4: return Glyphs::running();
    case 5: return Glyphs::city();
    case 6: return Glyphs::lightBulb();
    case 7: return Glyphs::emojiSymbols();
    default: return Glyphs::flag();
    }
}

} // namespace

EmojiCategoryBar::EmojiCategoryBar(const EmojiPickerConfig &config, int current, QWidget *parent)
    : QWidget(parent), _config(config), _animation(new Animation(this)), _current(current), _indicator(current) {
    setFixedHeight(config.categoryBarHeight);
    setCursor(Qt::PointingHandCursor);
}

QString EmojiCategoryBar::tabName(int tab) {
    // The index is not checked here, so `tab` must be within 0..kTabs - 1; event() passes it only
    // after _tabAt() has found a tab.
    return kTabNames[std::size_t(tab)];
}

void EmojiCategoryBar::setCurrent(int tab) {
    // Choosing the current tab again leaves a running slide undisturbed.
    if (tab == _current) {
        return;
    }
    _current = tab;
    // Starts from where the indicator stands now, not from the old tab: if tab 2 is chosen while
    // it passes 1.5, it goes on from 1.5 without a jump.
    _animation->start(_indicator, tab, _config.tabChange, Curve::standard, [this](double at) {
        _indicator = at;
        update();
    });
    update();
}

QRectF EmojiCategoryBar::tabRect(int tab) const {
    // The width stays fractional, so the tabs fill the bar without leftover pixels: 400 px gives
    // about 44.4 each.
    const double width = double(this->width()) / kTabs;
    return {tab * width, 0, width, double(height())};
}

int EmojiCategoryBar::_tabAt(QPointF at) const {
    // In a bar 360 wide a tab takes 40, so x = 95 gives 2.375 and tab 2. The cast cuts towards
    // zero and would turn a point just left of the bar into tab 0, hence the test against the
    // widget's rectangle.
    const int tab = int(at.x() / (double(width()) / kTabs));
    return rect().contains(at.toPoint()) && tab >= 0 && tab < kTabs ? tab : -1;
}

bool EmojiCategoryBar::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int tab = _tabAt(help->pos());
        if (tab >= 0) {
            QToolTip::showText(help->globalPos(), tabName(tab), this);
        } else {
            QToolTip::hideText();
        }
        // Counts as handled even off the tabs, so the request does not go on to a parent's
        // tooltip.
        return true;
    }
    return QWidget::event(event);
}

void EmojiCategoryBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), _config.categoryBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int tab = 0; tab < kTabs; ++tab) {
        const QRectF box = tabRect(tab);
        const QRectF icon(box.center() - QPointF(kIconPx / 2, kIconPx / 2), QSizeF(kIconPx, kIconPx));
        tabIcon(tab).paint(painter, icon, tab == _current ? _config.selectedIcon : _config.icon);
    }
    painter.fillRect(QRectF(0, height() - kDividerHeight, width(), kDividerHeight), _config.divider);
    // A fractional position lies between two tabs: with tabs 40 wide, 1.5 puts the left edge at
    // 60. The indicator is painted after the divider, so it lies on top of it.
    const QRectF under = tabRect(0).translated(_indicator * tabRect(0).width(), 0);
    painter.fillRect(QRectF(under.left(), height() - kIndicatorHeight, under.width(), kIndicatorHeight),
                     _config.indicator);
}

void EmojiCategoryBar::mouseReleaseEvent(QMouseEvent *event) {
    const int tab = _tabAt(event->position());
    // A release outside the bar still arrives here after a press inside it; _tabAt() then gives -1
    // and nothing is emitted.
    if (event->button() == Qt::LeftButton && tab >= 0) {
        emit tabClicked(tab);
    }
}

} // namespace tazu
