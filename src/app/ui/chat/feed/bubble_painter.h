#pragma once

#include <QRectF>

class QPainter;

namespace tazu {

class MessageBubble;

// Paints a laid-out bubble, its row's top left at the painter's origin;
// the parts with live content are left to their widgets.
void paintBubble(QPainter &painter, const MessageBubble &bubble, const QRectF &clip, double phase);
// What goes over the live content: the meta line on its pill over a picture.
void paintBubbleOverlay(QPainter &painter, const MessageBubble &bubble);

} // namespace tazu
