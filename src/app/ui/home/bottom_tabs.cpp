/*
 * Paints three equal destinations by hand and turns a mouse release into the signal chosen.
 * Drawing and hit testing both use tabRect, so what is seen and what reacts can't drift apart. A
 * tap doesn't change the selection: the receiver of chosen decides and calls setSelected, which
 * repaints without emitting anything, so no loop arises.
 */
#include "app/ui/home/bottom_tabs.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QMouseEvent>
#include <QPainter>

namespace tazu {

namespace {

constexpr int kTabs = 3;
constexpr int kIconPx = 24;
constexpr int kIconTop = 10;
constexpr int kLabelPx = 12;
constexpr int kLabelTop = 38;
constexpr int kLabelHeight = 16;
constexpr int kPillWidth = 56;
constexpr int kPillHeight = 28;
constexpr int kBadgePx = 10;
constexpr int kBadgeHeight = 16;
constexpr int kBadgePad = 4;

const QString kLabels[kTabs] = {QStringLiteral("Чаты"), QStringLiteral("Профиль"), QStringLiteral("Настройки")};

Icon glyphOf(int tab, bool chosen) {
    switch (tab) {
    case BottomTabs::chats:
        return Glyphs::chat(chosen);
    case BottomTabs::profile:
        return Glyphs::person(chosen);
    // Settings, and also a fallback that gives any other value an icon.
    default:
        return Glyphs::settings(chosen);
    }
}

} // namespace

BottomTabs::BottomTabs(QWidget *parent) : QWidget(parent) {
    setFixedHeight(kHeight);
}

void BottomTabs::setSelected(int tab) {
    _selected = tab;
    update();
}

void BottomTabs::setUnread(qint64 unread) {
    _unread = unread;
    update();
}

// The last tab takes what the division leaves over, so no strip at the right edge is dead: a width
// of 400 splits into 133, 133 and 134.
QRect BottomTabs::tabRect(int tab) const {
    const int width = this->width() / kTabs;
    return QRect(tab * width, 0, tab == kTabs - 1 ? this->width() - tab * width : width, height());
}

void BottomTabs::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(theme.scheme.surfaceContainer));
    for (int tab = 0; tab < kTabs; ++tab) {
        const QRect box = tabRect(tab);
        const bool chosen = tab == _selected;
        // QRect counts its right edge as the last pixel inside, so its centre falls short of the
        // middle. A box from 266 to 399 gives 332, and adding 1 gives 333, the true middle of its
        // 134 pixels.
        const QPointF iconCentre(box.center().x() + 1, kIconTop + kIconPx / 2.0);
        if (chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(theme.scheme.secondaryContainer));
            // A radius of half the height makes the ends round. The pill is centred on the icon at
            // y = 22, so it spans 8 to 36 and ends above the label at 38.
            painter.drawRoundedRect(QRectF(iconCentre.x() - kPillWidth / 2.0, iconCentre.y() - kPillHeight / 2.0,
                                           kPillWidth, kPillHeight),
                                    kPillHeight / 2.0, kPillHeight / 2.0);
        }
        const QRectF icon(iconCentre.x() - kIconPx / 2.0, kIconTop, kIconPx, kIconPx);
        glyphOf(tab, chosen).paint(painter, icon,
                                   QColor::fromRgba(chosen ? theme.scheme.onSecondaryContainer
                                                           : theme.scheme.onSurfaceVariant));
        painter.setPen(QColor::fromRgba(chosen ? theme.scheme.onSurface : theme.scheme.onSurfaceVariant));
        painter.setFont(kit::font(kLabelPx, chosen ? QFont::DemiBold : QFont::Medium));
        painter.drawText(QRect(box.left(), kLabelTop, box.width(), kLabelHeight), Qt::AlignCenter, kLabels[tab]);
        // Drawn after the icon so that it lies over the icon's corner. A count of zero or less
        // shows no badge.
        if (tab == chats && _unread > 0) {
            const QString count = QString::number(_unread);
            const QFont font = kit::font(kBadgePx, QFont::Medium);
            // The minimum width equals the height, so a short number gets a circle: text 6 wide
            // needs 6 + 8 = 14 and is raised to 16. Text 18 wide gives a pill of 26.
            const int width = std::max(kBadgeHeight, QFontMetrics(font).horizontalAdvance(count) + 2 * kBadgePad);
            const QRectF badge(icon.right() - kBadgePad, icon.top() - kBadgePad, width, kBadgeHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(theme.scheme.error));
            painter.drawRoundedRect(badge, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
            painter.setPen(QColor::fromRgba(theme.scheme.onError));
            painter.setFont(font);
            painter.drawText(badge, Qt::AlignCenter, count);
        }
    }
}

// The tab under the pointer at release counts, and the one already selected is reported again too.
// A release outside the bar matches no tab and emits nothing.
void BottomTabs::mouseReleaseEvent(QMouseEvent *event) {
    for (int tab = 0; tab < kTabs; ++tab) {
        if (tabRect(tab).contains(event->position().toPoint())) {
            emit chosen(tab);
            return;
        }
    }
}

} // namespace tazu
