/*
 * Draws one chat bubble from a finished layout: the helpers take their rectangles from
 * bubble.layout() and their content from bubble.fields(), and labels, quote, text and meta line
 * are skipped when their rectangle is null. paintBubble works from back to front, so later parts
 * lie over the frame. A meta line that sits on a picture is held back there and drawn by
 * paintBubbleOverlay, which lets the live content be painted between the two calls. The helpers
 * change pen, brush and font freely; the two entry points save and restore the painter around
 * them.
 */
#include "app/ui/chat/feed/bubble_painter.h"

#include "app/data/call_info.h"
#include "app/data/message_content.h"
#include "app/data/message_forwarding.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/widgets/bubble/bubble_chips.h"
#include "app/ui/widgets/bubble/bubble_metrics.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/message_text.h"
#include "app/ui/widgets/bubble/reactions_row.h"
#include "app/ui/widgets/styled_name.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tazu {

namespace {

using namespace BubbleMetrics;

// A fill less opaque than this gets a thin border instead of a shadow.
constexpr double kOpaqueEnough = 0.98;
constexpr double kBorderOpacity = 0.16;
constexpr double kShadowOpacity = 0.08;
constexpr double kDisabledOpacity = 0.38;
constexpr double kButtonIcon = 22;

QColor rgba(QRgb c) {
    return QColor::fromRgba(c);
}

// Scales the colour's own alpha instead of replacing it, so a half-transparent colour at opacity
// 0.16 ends up near 0.08.
QColor withOpacity(QRgb c, double opacity) {
    QColor colour = QColor::fromRgba(c);
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QRectF iconBox(double left, double centreY, double size) {
    return {left, centreY - size / 2, size, size};
}

// The limit works out at 0.98 * 255 = 249.9: an alpha of 249 gets the border, 250 and above the
// shadow.
void paintFrame(QPainter &painter, const BubbleLayout &l, QRgb fill) {
    const QPainterPath path = l.corners.path(l.frame);
    if (qAlpha(fill) < kOpaqueEnough * 255) {
        painter.fillPath(path, rgba(fill));
        painter.setPen(QPen(withOpacity(0xFFFFFFFF, kBorderOpacity), 1));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path is pulled in by half the pen's width: for a
        // frame from 0 to 100 the line runs from 0.5 to 99.5 and covers 0 to 1 and 99 to 100,
        // never reaching outside the frame.
        painter.drawPath(l.corners.path(l.frame.adjusted(0.5, 0.5, -0.5, -0.5)));
        painter.setPen(Qt::NoPen);
        return;
    }
    // The shadow is the same shape moved down by 1 and goes first, so the bubble covers all but
    // its lower edge. Under a translucent fill it would show through, hence the separate branch
    // above.
    painter.fillPath(path.translated(0, 1), withOpacity(0xFF000000, kShadowOpacity));
    painter.fillPath(path, rgba(fill));
}

void paintLabels(QPainter &painter, const MessageBubble &bubble, QRgb textColour) {
    const BubbleFields &f = bubble.fields();
    const BubbleLayout &l = bubble.layout();
    if (!l.author.isNull() && f.authorName) {
        const StyledName name(*f.authorName, f.authorColors,
                              {authorFont(f.style), rgba(MessageBubble::nameColor(f.senderId))}, rgba(bubble.look().surface));
        name.paint(painter, l.author);
    }
    // A non-null rectangle has to mean that the content carries a forwarded label, because the
    // label is dereferenced below without a check. The text is broken into lines at the laid-out
    // width, and each line starts one font height under the last.
    if (!l.forwarded.isNull()) {
        const QFont font = forwardedFont(f.style);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(rgba(textColour));
        double y = l.forwarded.top();
        for (const QString &line : forwardedLines(*forwardedLabel(f.message.content), f.style, l.forwarded.width())) {
            painter.drawText(QRectF(l.forwarded.left(), y, l.forwarded.width(), metrics.height()),
                             Qt::AlignLeft | Qt::TextSingleLine, line);
            y += metrics.height();
        }
    }
}

// Builds the quote in layers: an optional opaque backing, a faint accent tint, the accent bar,
// then the author and one line of text. The rectangle and the quote itself are both needed, as
// either can be absent.
void paintQuote(QPainter &painter, const MessageBubble &bubble, QRgb textColour) {
    const BubbleFields &f = bubble.fields();
    const BubbleLayout &l = bubble.layout();
    const std::optional<MessageBubble::Quote> quote = MessageBubble::quoteOf(f);
    if (l.quote.isNull() || !quote) {
        return;
    }
    const bool side = bubble.mine();
    if (!l.quoteBox.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgba(side ? bubble.look().colors.bubble : bubble.look().colors.bubbleIn));
        // The user's bubble radius applies only up to kStickerQuoteRadius.
        const double r = std::min(f.style.radius, kStickerQuoteRadius);
        painter.drawRoundedRect(l.quoteBox, r, r);
    }
    const QRgb accent = side ? bubble.look().colors.timeOut : bubble.look().primary;
    QPainterPath box;
    box.addRoundedRect(l.quote, kQuoteRadius, kQuoteRadius);
    // The clip rounds the tint and the square-ended bar together. IntersectClip keeps a clip the
    // caller has set, and the restore lifts the rounding before the text is drawn.
    painter.save();
    painter.setClipPath(box, Qt::IntersectClip);
    painter.fillRect(l.quote, withOpacity(accent, kQuoteFill));
    painter.fillRect(QRectF(l.quote.topLeft(), QSizeF(kQuoteBar, l.quote.height())), rgba(accent));
    painter.restore();
    const double left = l.quote.left() + kQuoteBar + kQuotePadH;
    // In a very narrow quote the bar and paddings can exceed the box, so the width stops at 0
    // instead of going negative.
    const double width = std::max(0.0, l.quote.right() - kQuotePadH - left);
    double y = l.quote.top() + kQuotePadV;
    if (!quote->author.isEmpty()) {
        const QFont font = quoteAuthorFont(f.style);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(rgba(accent));
        painter.drawText(QRectF(left, y, width, metrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                         metrics.elidedText(quote->author, Qt::ElideRight, width));
        // y moves only when an author was drawn; without one the text takes the top line.
        y += metrics.height();
    }
    const QFont font = quoteTextFont(f.style);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(rgba(textColour));
    QString text = quote->text;
    // The quote shows a single line, so line breaks become spaces before the text is measured and
    // elided.
    text.replace(u'\n', u' ');
    painter.drawText(QRectF(left, y, width, metrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, width));
}

// Lays the parts out from left to right with a running x: the edited mark if any, the time, then
// the status icon for own messages. paintBubble and paintBubbleOverlay call it under opposite
// conditions, so the line is drawn in one pass only.
void paintMeta(QPainter &painter, const MessageBubble &bubble) {
    const BubbleFields &f = bubble.fields();
    const BubbleLayout &l = bubble.layout();
    if (l.meta.isNull()) {
        return;
    }
    const TazuColors &colours = bubble.look().colors;
    if (l.metaOverPicture) {
        TimeOverlay::paint(painter, l.overlay);
    }
    const QRgb time = l.metaOverPicture ? 0xFFFFFFFF : (bubble.mine() ? colours.timeOut : colours.timeIn);
    const QRgb checks = l.metaOverPicture ? 0xFFFFFFFF : colours.checks;
    double x = l.meta.left();
    const double centre = l.meta.center().y();
    // Draws a piece of text centred on the line and moves x past it, so the order of calls is the
    // order on screen. The box is 1 wider than the text to leave room for rounding, but x advances
    // by the text's width alone.
    const auto drawText = [&](const QFont &font, const QString &text) {
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(rgba(time));
        const double w = metrics.horizontalAdvance(text);
        painter.drawText(QRectF(x, centre - metrics.height() / 2, w + 1, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        x += w;
    };
    if (f.message.editedAt) {
        drawText(metaFont(f.style, true), kEdited);
    }
    drawText(metaFont(f.style, false), f.style.time(f.message.createdAt));
    if (!f.mine || !f.showTicks) {
        return;
    }
    x += kMetaGap;
    switch (MessageBubble::effectiveStatus(f)) {
    case MsgStatus::sending:
        Glyphs::clock().paint(painter, iconBox(x, centre, kClockIcon), rgba(time));
        break;
    // The read flag counts only once the message is sent; while sending or after a failure the
    // icon ignores it.
    case MsgStatus::sent:
        (f.read ? Glyphs::doubleCheck() : Glyphs::check()).paint(painter, iconBox(x, centre, kTickIcon), rgba(checks));
        break;
    case MsgStatus::failed:
        Glyphs::errorSign().paint(painter, iconBox(x, centre, kErrorIcon), rgba(bubble.look().error));
        break;
    }
}

// Call this only for a bubble whose body is a call: the call info is dereferenced unchecked, and
// paintBubble guards it by the layout's body kind.
void paintCall(QPainter &painter, const MessageBubble &bubble) {
    const BubbleFields &f = bubble.fields();
    const BubbleLayout &l = bubble.layout();
    const CallInfo call = *f.message.content->call();
    const TazuColors &colours = bubble.look().colors;
    const bool side = bubble.mine();
    const QFont title = font(f.style, f.style.textSize, QFont::Medium);
    const QFontMetricsF titleMetrics(title);
    painter.setFont(title);
    painter.setPen(rgba(side ? colours.textOut : colours.textIn));
    painter.drawText(l.callTitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(call.title(f.mine), Qt::ElideRight, l.callTitle.width()));

    const double centre = l.callLine.center().y();
    const MessageBubble::CallArrow arrow = MessageBubble::callArrow(call, f.mine, bubble.look());
    (arrow.outgoing ? Glyphs::callOutgoing() : Glyphs::callIncoming())
        .paint(painter, iconBox(l.callLine.left(), centre, kCallIcon), rgba(arrow.colour));
    double x = l.callLine.left() + kCallIcon + kCallIconGap;
    QString line = f.style.time(f.message.createdAt);
    // A call with no duration shows just its time, without the comma.
    if (call.dur > 0) {
        line += QStringLiteral(", ") + CallInfo::durationText(call.dur);
    }
    const QFont lineFont = font(f.style, kCallLinePx);
    const QFontMetricsF lineMetrics(lineFont);
    const double room = std::max(0.0, l.callLine.right() - x);
    const QString shown = lineMetrics.elidedText(line, Qt::ElideRight, room);
    painter.setFont(lineFont);
    const QRgb time = side ? colours.timeOut : colours.timeIn;
    painter.setPen(rgba(time));
    painter.drawText(QRectF(x, l.callLine.top(), room, l.callLine.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // The text is measured as shown, after eliding, so a status icon follows the visible end of
    // the line and not the full text's width.
    x += lineMetrics.horizontalAdvance(shown) + kCallIconGap;
    // Only sending and failed get an icon here; a sent call has no ticks.
    if (f.message.status == MsgStatus::sending) {
        Glyphs::clock().paint(painter, iconBox(x, centre, kCallClock), rgba(time));
    } else if (f.message.status == MsgStatus::failed) {
        Glyphs::errorSign().paint(painter, iconBox(x, centre, kCallError), rgba(bubble.look().error));
    }

    // The dimming of a disabled button must not reach what is painted later, so the opacity is set
    // inside its own save and restore.
    painter.save();
    if (!bubble.callBackEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    // The icon is centred on the button whatever the button's size: for a centre at (100, 50) its
    // box starts at (89, 39) and is 22 wide and high.
    const QRectF icon(l.callButton.center() - QPointF(kButtonIcon / 2, kButtonIcon / 2), QSizeF(kButtonIcon, kButtonIcon));
    (call.video ? Glyphs::videocam() : Glyphs::phone()).paint(painter, icon, rgba(bubble.look().primary));
    painter.restore();
}

} // namespace

// `clip` and `phase` affect the message text alone; the other parts are drawn in full on each
// call. The layout must already match the row's width, since it is read here without passing one.
void paintBubble(QPainter &painter, const MessageBubble &bubble, const QRectF &clip, double phase) {
    const BubbleLayout &l = bubble.layout();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool side = bubble.mine();
    const TazuColors &colours = bubble.look().colors;
    if (l.framed) {
        paintFrame(painter, l, side ? colours.bubble : colours.bubbleIn);
    }
    const QRgb textColour = side ? colours.textOut : colours.textIn;
    paintLabels(painter, bubble, textColour);
    paintQuote(painter, bubble, textColour);
    if (l.body == BubbleBody::call) {
        paintCall(painter, bubble);
    }
    if (MessageText *text = bubble.text(); text && !l.text.isNull()) {
        text->paint(painter, l.text.topLeft(), clip, phase);
    }
    if (!l.metaOverPicture) {
        paintMeta(painter, bubble);
    }
    if (const ReactionsRow *reactions = bubble.reactions()) {
        // Moving the origin shifts everything drawn afterwards, so the reactions come last and the
        // restore below undoes the move.
        painter.translate(l.reactions.topLeft());
        reactions->paint(painter, {bubble.look().primary, colours.bubbleIn, colours.textIn}, bubble.reactionTint());
    }
    painter.restore();
}

// Does nothing unless the meta line lies over a picture, so it can be called for any bubble. It
// sets antialiasing again because paintBubble's restore has dropped it.
void paintBubbleOverlay(QPainter &painter, const MessageBubble &bubble) {
    if (!bubble.layout().metaOverPicture) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintMeta(painter, bubble);
    painter.restore();
}

} // namespace tazu
