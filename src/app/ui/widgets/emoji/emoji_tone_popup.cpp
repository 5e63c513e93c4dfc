/*
 * Shows a row of emoji in a bubble and reports the one pressed. open() fixes the texts, cell size
 * and bubble position, and painting and hit testing both go through cellRect(), so a press lands
 * on what is drawn there. The config is kept by reference and must outlive the popup.
 */
#include "app/ui/widgets/emoji/emoji_tone_popup.h"

#include "app/ui/widgets/emoji/emoji_drawability.h"
#include "app/ui/widgets/emoji/emoji_picker_config.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tazu {

namespace {

constexpr double kPadding = 4;
constexpr double kRadius = 12;
constexpr double kShadow = 0.16;
constexpr double kOutline = 0.12;

} // namespace

EmojiTonePopup::EmojiTonePopup(const EmojiPickerConfig &config, QWidget *picker)
    : QWidget(picker), _config(config) {
    setFocusPolicy(Qt::StrongFocus);
    // An explicitly hidden child stays hidden when its parent is shown.
    hide();
}

void EmojiTonePopup::open(const QStringList &texts, const QRectF &anchor, double edge, int emojiPx) {
    QWidget *picker = parentWidget();
    // Filling the picker from its origin makes both coordinate systems equal, so `anchor` needs no
    // mapping.
    setGeometry(picker->rect());
    _texts = texts;
    _emojiPx = emojiPx;
    // Narrow pickers shrink the cells rather than cut the row.
    _edge = std::min(edge, (picker->width() - 2 * kPadding) / std::max<qsizetype>(1, texts.size()));
    // With six texts, an edge of 60 and a picker 300 wide, cells shrink to (300 - 8) / 6, about
    // 48.7, and the bubble is exactly 300 wide.
    const QSizeF size(_edge * texts.size() + 2 * kPadding, _edge + 2 * kPadding);
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    double left = std::clamp(anchor.center().x() - size.width() / 2, 0.0, std::max(0.0, width() - size.width()));
    // Above the cell when there is room, else below it.
    double top = anchor.top() - size.height();
    if (top < 0) {
        top = std::min(anchor.bottom(), height() - size.height());
    }
    _bubble = QRectF(QPointF(left, top), size);
    show();
    raise();
    // Escape reaches keyPressEvent() only while the popup has focus.
    setFocus(Qt::PopupFocusReason);
    update();
}

QRectF EmojiTonePopup::cellRect(int index) const {
    return {_bubble.left() + kPadding + index * _edge, _bubble.top() + kPadding, _edge, _edge};
}

void EmojiTonePopup::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(_bubble, kRadius, kRadius);
    painter.fillPath(bubble.translated(0, 1.5), QColor(0, 0, 0, int(255 * kShadow)));
    painter.fillPath(bubble, _config.toneDialogBackground);
    QColor outline = _config.toneIndicator;
    outline.setAlphaF(kOutline);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(bubble);
    painter.setFont(EmojiDrawability::font(_config.family, _emojiPx));
    painter.setPen(_config.toneIndicator);
    for (int i = 0; i < _texts.size(); ++i) {
        painter.drawText(cellRect(i), Qt::AlignCenter, _texts[i]);
    }
}

void EmojiTonePopup::mousePressEvent(QMouseEvent *event) {
    hide();
    for (int i = 0; i < _texts.size(); ++i) {
        if (cellRect(i).contains(event->position())) {
            // Neighbouring cells share an edge that both contain; returning here emits just the
            // first.
            emit picked(_texts[i]);
            return;
        }
    }
}

void EmojiTonePopup::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tazu
