/*
 * Makes the widgets that lie over a painted bubble, one for a layout slot, and the overlay that
 * draws the bubble's details above them. The overlay lets mouse events through and repaints from
 * the bubble's current layout, so it has to be placed again after each change of layout or
 * position.
 */
#include "app/ui/chat/feed/live_bodies.h"

#include "app/data/message_content.h"
#include "app/ui/chat/attachments/media_views.h"
#include "app/ui/chat/attachments/p2p_file_card.h"
#include "app/ui/chat/feed/bubble_painter.h"
#include "app/ui/chat/stickers/sticker_image.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/theme_message_card.h"

#include <QPainter>

namespace tazu {

std::unique_ptr<QWidget> makeLiveBody(Providers &providers, const MessageBubble &bubble, const LiveSlot &slot,
                                      QWidget *parent) {
    // An item outside the group falls back to the bubble's own message. The slot's kind must match
    // the content: attachments, album cells and stickers need media, a transfer its p2p part.
    const ChatMessage &message = bubble.fields().group.value(slot.item, bubble.fields().message);
    switch (slot.kind) {
    case LiveSlot::Kind::attachment:
    case LiveSlot::Kind::albumCell: {
        AttachmentOptions options;
        options.albumTile = slot.kind == LiveSlot::Kind::albumCell;
        options.radius = slot.corners;
        return buildAttachment(providers, message, *message.media(), slot.mine, slot.maxWidth, options, parent);
    }
    case LiveSlot::Kind::sticker:
        return std::make_unique<StickerImage>(providers, *message.media(), slot.rect.width(), parent);
    case LiveSlot::Kind::themeCard:
        return std::make_unique<ThemeMessageCard>(providers, message, slot.mine, slot.maxWidth, parent);
    case LiveSlot::Kind::transfer:
        return std::make_unique<P2pFileCard>(providers, message, *message.content->p2p(), slot.mine, parent);
    }
    return nullptr;
}

// Keeps a reference to the row's pointer, not a share in the bubble.
BubbleOverlay::BubbleOverlay(const std::unique_ptr<MessageBubble> &bubble, QWidget *parent)
    : QWidget(parent), _bubble(bubble) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BubbleOverlay::place(QPointF origin) {
    const BubbleLayout &layout = _bubble->layout();
    if (!layout.metaOverPicture) {
        hide();
        return;
    }
    // The widget takes whole pixels and `_origin` keeps the rest: origin (10.5, 20) with an
    // overlay at (0, 100), 200 by 30, gives a box at (10, 120), 201 wide, and `_origin` (0.5,
    // -100).
    const QRect box = layout.overlay.translated(origin).toAlignedRect();
    _origin = origin - QPointF(box.topLeft());
    setGeometry(box);
    raise();
    show();
    update();
}

void BubbleOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.translate(_origin);
    paintBubbleOverlay(painter, *_bubble);
}

} // namespace tazu
