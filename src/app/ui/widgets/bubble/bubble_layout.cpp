// The layout of every body of a message bubble.

#include "app/data/message_content.h"
#include "app/data/message_forwarding.h"
#include "app/ui/widgets/bubble/bubble_chips.h"
#include "app/ui/widgets/bubble/bubble_metrics.h"
#include "app/ui/widgets/bubble/live_sizes.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/message_text.h"
#include "app/ui/widgets/bubble/reactions_row.h"
#include "app/ui/widgets/theme_message_card.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

using namespace BubbleMetrics;

// The meta line's box: the edited mark, the time and the status icon.
QSizeF metaSize(const BubbleFields &fields) {
    double width = 0;
    // The mark is measured in its own variant of the meta font, so the two widths are added rather
    // than measured as one string.
    if (fields.message.editedAt) {
        width += QFontMetricsF(metaFont(fields.style, true)).horizontalAdvance(kEdited);
    }
    width += QFontMetricsF(metaFont(fields.style, false)).horizontalAdvance(fields.style.time(fields.message.createdAt));
    // Only my messages with ticks switched on reserve room for an icon; a status without a case
    // here adds no width.
    if (fields.mine && fields.showTicks) {
        switch (MessageBubble::effectiveStatus(fields)) {
        case MsgStatus::sending:
            width += kMetaGap + kClockIcon;
            break;
        case MsgStatus::sent:
            width += kMetaGap + kTickIcon;
            break;
        case MsgStatus::failed:
            width += kMetaGap + kErrorIcon;
            break;
        }
    }
    return {std::ceil(width), kMetaHeight};
}

constexpr double kSelectableBelow = 2;
constexpr double kQuoteBelow = 5;
constexpr double kTransferWidth = 340;
constexpr double kStickerSize = 168;
constexpr double kStickerQuoteWidth = 260;
constexpr double kPictureInset = 3;
constexpr double kCaptionCorner = 4;
constexpr double kQuotedCorner = 10;
constexpr double kAlbumWidth = 390;
constexpr double kAlbumGap = 3;
constexpr double kAlbumExtra = 36;
constexpr double kAlbumRadius = 5;
constexpr double kCallGap = 10;
constexpr double kCallLineGap = 3;
constexpr double kOverPictureInset = 6;
constexpr double kFileBelow = 14;
constexpr double kVoiceMetaTrim = 10;
constexpr double kReactionsBelow = 5;
constexpr double kReactionsNear = 10;
constexpr double kReactionsFar = 48;
constexpr double kReactionsLinesRight = 12;

// Turns NaN, infinities and negative numbers into 0. An infinite maximum width therefore leaves no
// room at all instead of unlimited room.
double finite(double v) {
    return std::isfinite(v) ? std::max(0.0, v) : 0.0;
}

// Lays the parts of one body out top to bottom inside a column.
class Builder final {
public:
    // Keeps references to the fields and to the layout it fills, so both must outlive the builder.
    // `text` may be null for bodies that can do without a caption, but body() dereferences it, so
    // callers test it first wherever it is optional.
    Builder(const BubbleFields &fields, MessageText *text, BubbleLayout &out)
        : f(fields), text(text), l(out), side(MessageBubble::sideMine(fields)) {}

    // The author and forwarded labels; zero without them.
    [[nodiscard]] QSizeF authorSize(double width) const {
        // The lines layout gets no author label here. placeAuthor() has to make the same choice,
        // because it divides the box that is sized here.
        const bool lines = f.style.layout == ChatLayout::lines;
        const std::optional<QString> forwarded = forwardedLabel(f.message.content);
        const bool showAuthor = f.authorName && !lines;
        if (!forwarded && !showAuthor) {
            return {};
        }
        double w = 0;
        double h = 0;
        if (showAuthor) {
            const QFontMetricsF metrics(authorFont(f.style));
            w = std::min(width, metrics.horizontalAdvance(*f.authorName));
            h += metrics.height();
        }
        if (forwarded) {
            const QFontMetricsF metrics(forwardedFont(f.style));
            // The label is broken into lines for this width, and each line adds a full line height
            // below.
            const QStringList shown = forwardedLines(*forwarded, f.style, width);
            for (const QString &line : shown) {
                w = std::min(width, std::max(w, metrics.horizontalAdvance(line)));
            }
            h += metrics.height() * double(shown.size());
        }
        return {std::ceil(w), std::ceil(h)};
    }

    // Places the labels in `box` (padding excluded).
    void placeAuthor(const QRectF &box) {
        double y = box.top();
        if (f.authorName && f.style.layout == ChatLayout::bubbles) {
            const double h = QFontMetricsF(authorFont(f.style)).height();
            l.author = QRectF(box.left(), y, box.width(), h);
            y += h;
        }
        // Takes all that the author label leaves of the box, including what rounding the height up
        // in authorSize() added.
        if (forwardedLabel(f.message.content)) {
            l.forwarded = QRectF(box.left(), y, box.width(), box.bottom() - y);
        }
    }

    // The quote's box, its padding included; zero without a quote.
    [[nodiscard]] QSizeF quoteSize(double width) const {
        const std::optional<MessageBubble::Quote> quote = MessageBubble::quoteOf(f);
        if (!quote) {
            // An empty size makes quote() add no part, so the padding around the quote disappears
            // with it.
            return {};
        }
        const QFontMetricsF authorMetrics(quoteAuthorFont(f.style));
        const QFontMetricsF textMetrics(quoteTextFont(f.style));
        double w = textMetrics.horizontalAdvance(quote->text);
        double h = textMetrics.height();
        if (!quote->author.isEmpty()) {
            w = std::max(w, authorMetrics.horizontalAdvance(quote->author));
            h += authorMetrics.height();
        }
        // The bar stands on one side only, while the padding counts on both.
        const double pad = kQuoteBar + 2 * kQuotePadH;
        return {std::min(width, std::ceil(w + pad)), std::ceil(h + 2 * kQuotePadV)};
    }

    // One part of the column: its natural size and the padding around it.
    struct Part {
        // Tells place() which rectangle of the layout a part fills; `space` fills none and only
        // moves the following parts down.
        enum class What { author, quote, text, meta, slot, space, grid };
        What what = What::space;
        QSizeF size;
        QMarginsF pad;
        // Read only for What::slot. Until place() runs, its rectangle carries a size but no
        // meaningful position.
        LiveSlot slot;
        // Kept at its own width instead of the column's.
        bool ownWidth = false;
        // Moved to the right on my side (bodies without a frame).
        bool toSide = false;
    };

    // Without labels no part is added, so the padding meant for them takes no height either.
    void author(double width, QMarginsF pad) {
        const QSizeF size = authorSize(width - pad.left() - pad.right());
        if (!size.isEmpty()) {
            parts.append({Part::What::author, size, pad, {}, false, false});
        }
    }
    // `toSide` also sets ownWidth: a part stretched to the column's width would have no room to
    // move sideways.
    void quote(double width, QMarginsF pad, bool toSide = false) {
        const QSizeF size = quoteSize(width - pad.left() - pad.right());
        if (!size.isEmpty()) {
            parts.append({Part::What::quote, size, pad + QMarginsF(0, 0, 0, kQuoteBelow), {}, toSide, toSide});
        }
    }
    // Wraps the text at this width, which is at least 1, and takes the resulting size. The column
    // may later turn out narrower than `width`, but not narrower than the measured text unless the
    // limit cuts it.
    void body(double width, QMarginsF pad) {
        const QSizeF size = text->layout(std::max(1.0, width - pad.left() - pad.right()));
        parts.append({Part::What::text, size, pad + QMarginsF(0, 0, 0, kSelectableBelow), {}, false, false});
    }
    // Keeps its own width; place() puts it at the right on both sides of the chat, so it needs no
    // toSide.
    void meta(QMarginsF pad) { parts.append({Part::What::meta, metaSize(f), pad, {}, true, false}); }
    void slot(LiveSlot s, QMarginsF pad, bool toSide = false) {
        parts.append({Part::What::slot, s.rect.size(), pad, s, true, toSide});
    }
    void space(double h) { parts.append({Part::What::space, QSizeF(0, h), {}, {}, false, false}); }
    // Room for the album's cells, placed once the column stands.
    void grid(QSizeF size, QMarginsF pad) { parts.append({Part::What::grid, size, pad, {}, false, false}); }

    // The widest part together with its padding decides; a space counts as 0 wide. Parts added
    // after this call are not considered, so a body adds them all first.
    [[nodiscard]] double naturalWidth() const {
        double w = 0;
        for (const Part &p : parts) {
            w = std::max(w, p.size.width() + p.pad.left() + p.pad.right());
        }
        return w;
    }

    // Places the parts in a column `width` wide at `origin`; gives its height.
    double place(QPointF origin, double width) {
        double y = origin.y();
        for (const Part &p : parts) {
            // Own-width parts shrink to the column when it is narrower than they are; the others
            // always fill it.
            const double inner = std::max(0.0, width - p.pad.left() - p.pad.right());
            const double w = p.ownWidth ? std::min(inner, p.size.width()) : inner;
            // Own-width parts keep to the bubble's side; the meta line to the right.
            const bool right = p.what == Part::What::meta || (p.toSide && side);
            // In a column 300 wide, a meta line of 60 without padding starts at 240, while a part
            // kept to the left starts at its left padding.
            const double x = right ? origin.x() + width - p.pad.right() - w : origin.x() + p.pad.left();
            const QRectF box(x, y + p.pad.top(), w, p.size.height());
            switch (p.what) {
            case Part::What::author:
                placeAuthor(box);
                break;
            case Part::What::quote:
                l.quote = box;
                break;
            case Part::What::text:
                // The text keeps its measured size, not the column's width. The meta line shares
                // the bottom of the text and adds no height of its own: it ends at the column's
                // right edge and at the text's lower edge.
                l.text = QRectF(box.topLeft(), p.size);
                l.meta = QRectF(box.right() - metaSize(f).width(), box.top() + p.size.height() - kMetaHeight,
                                metaSize(f).width(), kMetaHeight);
                break;
            case Part::What::meta:
                l.meta = box;
                break;
            case Part::What::slot: {
                LiveSlot s = p.slot;
                // Replaces the provisional rectangle; the width may have been cut to the column,
                // while maxWidth keeps the value the body gave.
                s.rect = box;
                l.live.append(s);
                break;
            }
            case Part::What::grid:
                // Only the origin is kept here; albumBubble() places the cells from it afterwards.
                gridOrigin = box.topLeft();
                break;
            case Part::What::space:
                break;
            }
            y += p.pad.top() + p.size.height() + p.pad.bottom();
        }
        return y - origin.y();
    }

    // The meta line on a dark pill, its bottom right at `corner`.
    void metaOverPicture(QPointF corner) {
        const QSizeF meta = metaSize(f);
        l.metaOverPicture = true;
        l.overlay = QRectF(corner.x() - meta.width() - 2 * TimeOverlay::kPadH, corner.y() - meta.height() - 2 * TimeOverlay::kPadV,
                           meta.width() + 2 * TimeOverlay::kPadH, meta.height() + 2 * TimeOverlay::kPadV);
        l.meta = l.overlay.marginsRemoved(QMarginsF(TimeOverlay::kPadH, TimeOverlay::kPadV, TimeOverlay::kPadH, TimeOverlay::kPadV));
    }

    // The frame around the column: the column placed inside `pad`, at its
    // natural width within `limit`, or at `width` when that is given.
    double frame(QMarginsF pad, double limit, std::optional<double> width = std::nullopt) {
        if (f.style.layout == ChatLayout::lines) {
            // In the lines layout the body starts at the row's left edge.
            pad.setLeft(0);
        }
        // Without a given width the frame shrinks to its content: with a limit of 300, 10 of
        // padding on each side and a natural width of 150.2, the inner width is 151 and the frame
        // 171. A wider natural width is cut to 280. The parts must all be in the list by now,
        // since naturalWidth() and place() read it.
        const double inner = std::max(0.0, width ? *width - pad.left() - pad.right()
                                                 : std::min(limit - pad.left() - pad.right(), std::ceil(naturalWidth())));
        const double h = place(QPointF(pad.left(), pad.top()), inner);
        l.frame = QRectF(0, 0, inner + pad.left() + pad.right(), pad.top() + h + pad.bottom());
        return inner;
    }

    // A body without a frame: the column at its natural width.
    void column() {
        // Nothing is cut to a limit here, so the bodies that use this measure their parts against
        // the limit beforehand.
        l.framed = false;
        const double width = naturalWidth();
        l.frame = QRectF(0, 0, width, place(QPointF(0, 0), width));
    }

    // The rectangle gets a size at the origin only. place() positions slots that go through the
    // column; albumBubble() sets the rectangle of its cells itself.
    [[nodiscard]] LiveSlot liveSlot(LiveSlot::Kind kind, QSizeF size, double maxWidth) const {
        LiveSlot s;
        s.kind = kind;
        s.rect = QRectF(QPointF(0, 0), size);
        s.maxWidth = maxWidth;
        s.mine = side;
        return s;
    }

    // The parts are measured with the whole limit available, and frame() then closes around the
    // widest of them, so a short message gets a narrow bubble.
    void textBubble(double limit) {
        const QMarginsF pad = f.style.layout == ChatLayout::lines ? QMarginsF(0, 1, 0, 1)
                                                                   : MessageBubble::padding(f.style.density);
        const double inner = limit - pad.left() - pad.right();
        author(inner, QMarginsF(0, 0, 0, 2));
        quote(inner, {});
        body(inner, {});
        frame(pad, limit);
    }

    // Sets its rectangles directly instead of going through the column, because the button stands
    // beside the text. The content must hold a call: it is dereferenced without a test.
    void callBubble(double limit) {
        QMarginsF pad(12, 7, 6, 7);
        if (f.style.layout == ChatLayout::lines) {
            pad.setLeft(0);
        }
        const CallInfo call = *f.message.content->call();
        const QFontMetricsF title(font(f.style, f.style.textSize, QFont::Medium));
        const QFontMetricsF line(font(f.style, kCallLinePx));
        QString lineText = f.style.time(f.message.createdAt);
        // A call without a duration shows only its time.
        if (call.dur > 0) {
            lineText += QStringLiteral(", ") + CallInfo::durationText(call.dur);
        }
        // The line holds an icon, a gap and the text; a message being sent or failed adds another
        // gap and a state icon, so both widen the bubble.
        double lineWidth = kCallIcon + kCallIconGap + line.horizontalAdvance(lineText);
        if (f.message.status == MsgStatus::sending) {
            lineWidth += kCallIconGap + kCallClock;
        } else if (f.message.status == MsgStatus::failed) {
            lineWidth += kCallIconGap + kCallError;
        }
        // The button and its gap are set aside first, so in a narrow row the text column shrinks
        // and the button keeps its size.
        const double room = std::max(0.0, limit - pad.left() - pad.right() - kCallGap - kCallButton);
        const double col = std::min(room, std::ceil(std::max(title.horizontalAdvance(call.title(f.mine)), lineWidth)));
        const double lineHeight = std::max(line.height(), kCallIcon);
        const double colHeight = title.height() + kCallLineGap + lineHeight;
        // The taller of text and button sets the height and the other is centred against it: a
        // column of 30 beside a button of 36 starts 3 below the top padding.
        const double inner = std::max(colHeight, kCallButton);
        const double top = pad.top() + (inner - colHeight) / 2;
        l.callTitle = QRectF(pad.left(), top, col, title.height());
        l.callLine = QRectF(pad.left(), l.callTitle.bottom() + kCallLineGap, col, lineHeight);
        l.callButton =
            QRectF(pad.left() + col + kCallGap, pad.top() + (inner - kCallButton) / 2, kCallButton, kCallButton);
        l.frame = QRectF(0, 0, pad.left() + col + kCallGap + kCallButton + pad.right(), pad.top() + inner + pad.bottom());
    }

    // Takes a set width, not that of its content: with room enough 340, which leaves 340 - 8 - 10
    // = 322 for the card.
    void p2pBubble(double limit) {
        const QMarginsF pad(8, 7, 10, 6);
        const double width = std::min(limit, kTransferWidth);
        const double col = std::max(0.0, width - pad.left() - pad.right());
        author(col, QMarginsF(2, 0, 0, 4));
        quote(col, {});
        slot(liveSlot(LiveSlot::Kind::transfer, QSizeF(col, transferCardHeight(f.mine)), col), {});
        // A text part places the meta line on its own last line; without text the meta line needs
        // a part of its own, or it would get no rectangle.
        if (text) {
            space(4);
            body(col, {});
        } else {
            meta({});
        }
        frame(pad, limit, width);
    }

    void themeBubble(double limit) {
        const QMarginsF pad(8, 8, 8, 6);
        const double inner = limit - pad.left() - pad.right();
        author(inner, QMarginsF(2, 0, 0, 4));
        // The 16 is the padding of both sides. The slot's maxWidth follows the bubble's maximum
        // width, not the row: with a maximum of 400 and a limit of 300 the card is measured at
        // 284, while maxWidth is 384.
        const double cardWidth = std::max(0.0, f.maxWidth - 16);
        const QSizeF card = ThemeMessageCard::sizeFor(f.message, f.mine, std::min(cardWidth, inner));
        slot(liveSlot(LiveSlot::Kind::themeCard, card, cardWidth), {});
        meta({});
        frame(pad, limit);
    }

    // The sticker is a square of at most 168 and has no frame; its quote and meta line each get a
    // small box of their own.
    void stickerBubble(double limit) {
        const double z = std::min(limit, kStickerSize);
        author(limit, QMarginsF(6, 0, 0, 4));
        const QMarginsF quotePad(6, 5, 6, 0);
        // The quote is limited to 260 with its padding, apart from the sticker's size, so it may
        // be wider than the sticker.
        const QSizeF quoted = quoteSize(std::min(limit, kStickerQuoteWidth) - quotePad.left() - quotePad.right());
        if (!quoted.isEmpty()) {
            // The quote stands in a small bubble of its own.
            parts.append({Part::What::quote, quoted, quotePad + QMarginsF(0, 0, 0, 4 + kQuoteBelow), {}, true, true});
        }
        slot(liveSlot(LiveSlot::Kind::sticker, QSizeF(z, z), z), {}, true);
        // Reserves the strip below the sticker for the meta pill: a gap of 2, then the pill's
        // height. The corner given to metaOverPicture() below repeats this sum, so the two have to
        // change together.
        space(2 + kMetaHeight + 2 * TimeOverlay::kPadV);
        column();
        // The box around the quote can be derived only now that column() has placed it. It grows
        // by 6, 5 and 6 to the left, top and right; the space below the quote stays outside it.
        if (!l.quote.isNull()) {
            l.quoteBox = l.quote.marginsAdded(QMarginsF(quotePad.left(), quotePad.top(), quotePad.right(), 0));
        }
        const QRectF image = l.live.back().rect;
        metaOverPicture(QPointF(image.right(), image.bottom() + 2 + kMetaHeight + 2 * TimeOverlay::kPadV));
    }

    // `side` here is the edge length of the disc and hides the member of the same name, which
    // tells whose side the bubble is on.
    void circleBubble(double limit, const MediaRef &media, std::optional<double> side) {
        author(limit, QMarginsF(6, 0, 0, 4));
        quote(limit, {}, true);
        // A given side overrides the size derived from the media and is clamped to 0..limit, so
        // the disc stays square and within the row.
        const QSizeF box = side ? QSizeF(std::clamp(*side, 0.0, limit), std::clamp(*side, 0.0, limit))
                                : attachmentSize(QStringLiteral("circle"), media, limit);
        slot(liveSlot(LiveSlot::Kind::attachment, box, limit), {}, true);
        space(4 + kMetaHeight + 2 * TimeOverlay::kPadV);
        column();
        const QRectF disc = l.live.back().rect;
        const double pill = metaSize(f).width() + 2 * TimeOverlay::kPadH;
        // With a given side the pill ends at the disc's right edge; otherwise it starts at the
        // left edge, since its right corner is then one pill width further: a disc at 0 and a pill
        // of 52 put the corner at 52.
        metaOverPicture(QPointF(side ? disc.right() : disc.left() + pill,
                                disc.bottom() + 4 + kMetaHeight + 2 * TimeOverlay::kPadV));
    }

    void fileBubble(double limit, const QString &kind, const MediaRef &media) {
        const QMarginsF pad(8, 7, 10, 6);
        const double inner = limit - pad.left() - pad.right();
        author(inner, QMarginsF(2, 0, 0, 4));
        quote(inner, {});
        LiveSlot view = liveSlot(LiveSlot::Kind::attachment, attachmentSize(kind, media, inner), inner);
        // The upload band is part of the slot's own height, so all that is placed below moves down
        // with it.
        view.rect.setHeight(view.rect.height() + uploadBandHeight(f.message, inner));
        if (text) {
            slot(view, {});
            space(4);
            body(inner, {});
            frame(pad, limit);
            return;
        }
        // Room for the meta line: at the right of a voice note, under a file.
        const bool voice = kind == u"voice";
        // With a limit of 300 the inner width is 282; a meta width of 60 reserves 60 - 10 = 50,
        // which leaves a voice note at most 232.
        const double right = voice ? std::max(0.0, MessageBubble::metaWidth(f) - kVoiceMetaTrim) : 0;
        view.rect.setWidth(std::min(view.rect.width(), std::max(0.0, inner - right)));
        // The reserve is passed as padding, so it counts in the natural width and the frame grows
        // to hold the meta line.
        slot(view, QMarginsF(0, 0, right, voice ? 0 : kFileBelow));
        frame(pad, limit);
        const QSizeF meta = metaSize(f);
        // Anchored to the bottom right of the finished frame, whose size is known only after
        // frame() has run.
        l.meta = QRectF(l.frame.width() - pad.right() - meta.width(), l.frame.height() - pad.bottom() - meta.height(),
                        meta.width(), meta.height());
    }

    void pictureBubble(double limit, const QString &kind, const MediaRef &media) {
        const double width = std::min(limit, kMaxPictureWidth);
        const double col = std::max(0.0, width - 2 * kPictureInset);
        // The picture's corners follow the frame's at the inset of 3: a frame radius of 16 gives
        // 13, and small radii stop at 0.
        const double r = std::max(f.style.radius - 3, 0.0);
        // Above a caption the bottom corners are nearly square, at most 4.
        const double bottom = text ? std::min(r, kCaptionCorner) : r;
        LiveSlot view = liveSlot(LiveSlot::Kind::attachment, attachmentSize(kind, media, col), col);
        view.rect.setHeight(view.rect.height() + uploadBandHeight(f.message, col));
        // A quote above the picture gives it four equal corners of at most 10. With r = 13 and a
        // caption but no quote, the corners are 13, 13, 4 and 4.
        view.corners = MessageBubble::quoteOf(f) ? Corners::all(std::min(r, kQuotedCorner)) : Corners{r, r, bottom, bottom};
        author(col, QMarginsF(7, 3, 7, 4));
        quote(col, QMarginsF(7, 3, 7, 0));
        slot(view, {});
        if (text) {
            body(col, QMarginsF(7, 5, 7, 3));
        }
        frame(QMarginsF(kPictureInset, kPictureInset, kPictureInset, kPictureInset), limit, width);
        if (!text) {
            // Without a caption the meta line lies on the picture, 6 inside its bottom right
            // corner. The slot's rectangle has its final place within the frame only after
            // frame().
            metaOverPicture(l.live.back().rect.bottomRight() - QPointF(kOverPictureInset, kOverPictureInset));
        }
    }

    void albumBubble(double limit) {
        const double width = std::min(limit, kAlbumWidth);
        const double col = std::max(0.0, width - 2 * kPictureInset);
        // Two cells and the gap share the width between the insets: (390 - 6 - 3) / 2 = 190.5.
        const double c = std::max(0.0, (width - 6 - kAlbumGap) / 2);
        const qsizetype count = f.group.size();
        const qsizetype rows = (count + 1) / 2;
        author(col, QMarginsF(5, 5, 5, 5));
        quote(col, {});
        // Five items make three rows: 3 × (190.5 + 36) + 2 × 3 = 685.5. The grid is one part of
        // the column, so a caption or meta line lands below it.
        grid(QSizeF(col, double(rows) * (c + kAlbumExtra) + double(rows - 1) * kAlbumGap), {});
        if (text) {
            body(col, QMarginsF(5, 5, 5, 5));
        } else {
            meta(QMarginsF(3, 3, 3, 3));
        }
        frame(QMarginsF(kPictureInset, kPictureInset, kPictureInset, kPictureInset), limit, width);
        // In pairs; a last item without a partner takes the whole row.
        for (qsizetype i = 0; i < count; ++i) {
            // In an album of five, the item at index 4 has no partner and gets the column's 384
            // instead of 190.5.
            const bool alone = i % 2 == 0 && i + 1 == count;
            LiveSlot cell = liveSlot(LiveSlot::Kind::albumCell, {}, alone ? col : c);
            cell.item = i;
            cell.corners = Corners::all(kAlbumRadius);
            // Index 3 stands in the second column of the second row: x is 190.5 + 3 = 193.5 and y
            // is 190.5 + 36 + 3 = 229.5, counted from the grid's origin, which frame() has set by
            // now.
            const QPointF at(i % 2 == 0 ? 0 : c + kAlbumGap, double(i / 2) * (c + kAlbumExtra + kAlbumGap));
            cell.rect = QRectF(gridOrigin + at, QSizeF(cell.maxWidth, c + kAlbumExtra));
            l.live.append(cell);
        }
    }

    const BubbleFields &f;
    MessageText *text;
    BubbleLayout &l;
    const bool side;
    // Top to bottom in the order of adding. The list is not cleared, so a builder serves one body
    // only.
    QList<Part> parts;
    QPointF gridOrigin;
};

// Moves the finished body from the frame's coordinates to the row's. Null rectangles stand for
// absent parts and stay as they are. A rectangle added to the layout has to be listed here too, or
// it stays behind when the bubble moves.
void shift(BubbleLayout &l, QPointF by) {
    for (QRectF *r : {&l.frame, &l.author, &l.forwarded, &l.quote, &l.quoteBox, &l.text, &l.meta, &l.overlay,
                      &l.callTitle, &l.callLine, &l.callButton, &l.reactions}) {
        if (!r->isNull()) {
            r->translate(by);
        }
    }
    for (LiveSlot &s : l.live) {
        s.rect.translate(by);
    }
}

} // namespace

void MessageBubble::setLiveSide(std::optional<double> side) {
    // An unchanged side keeps the cached layout; a new one sets the cached width to -1, so the
    // next layout() for a real row width computes again.
    if (side != _liveSide) {
        _liveSide = side;
        _rowWidth = -1;
    }
}

const BubbleLayout &MessageBubble::layout(double rowWidth) {
    // Only the row's width is compared, so whatever else affects the layout has to reset
    // _rowWidth, as setLiveSide() does. The returned reference is to the member, whose content the
    // next recomputation replaces.
    if (rowWidth == _rowWidth) {
        return _layout;
    }
    _rowWidth = rowWidth;
    const BubbleFields &f = _fields;
    BubbleLayout l;
    l.body = _body;
    l.corners = radius(f);
    const QMarginsF m = margin(f);
    const bool lines = f.style.layout == ChatLayout::lines;
    // The smaller of the bubble's maximum and the row without its margins: a maximum of 420 in a
    // row of 400 with margins of 50 in total gives 350. Rounded down so that the frame does not
    // exceed either.
    const double limit = std::floor(std::min(finite(f.maxWidth), finite(rowWidth - m.left() - m.right())));
    Builder b(f, _text.get(), l);
    switch (_body) {
    case BubbleBody::text:
        b.textBubble(limit);
        break;
    case BubbleBody::call:
        b.callBubble(limit);
        break;
    case BubbleBody::p2p:
        b.p2pBubble(limit);
        break;
    case BubbleBody::theme:
        b.themeBubble(limit);
        break;
    case BubbleBody::sticker:
        b.stickerBubble(limit);
        break;
    case BubbleBody::media: {
        const QString &kind = f.message.content->kind();
        // A media body requires a message with media; the result is dereferenced without a test.
        const MediaRef media = *f.message.media();
        if (kind == u"circle") {
            b.circleBubble(limit, media, _liveSide);
        } else if (kind == u"file" || kind == u"voice") {
            b.fileBubble(limit, kind, media);
        } else {
            // Every kind not named above is laid out as a picture.
            b.pictureBubble(limit, kind, media);
        }
        break;
    }
    case BubbleBody::album:
        b.albumBubble(limit);
        break;
    }
    // Comes after the builder, so it holds for all bodies, whatever they set.
    if (lines) {
        l.framed = false;
    }
    // column() does not cap its width, so the frame is cut here, before its width decides where a
    // bubble on my side starts.
    l.frame.setWidth(std::min(l.frame.width(), std::max(limit, 0.0)));
    // On my side the frame ends at the right margin: a frame of 200 in a row of 400 with a margin
    // of 10 starts at 190.
    const double x = sideMine(f) ? rowWidth - m.right() - l.frame.width() : m.left();
    shift(l, QPointF(x, m.top()));
    l.size = QSizeF(rowWidth, m.top() + l.frame.height() + m.bottom());
    if (_reactions) {
        // Insets by layout and side; the chips stand on the bubble's side.
        const QMarginsF inset = lines ? QMarginsF(0, kReactionsBelow, kReactionsLinesRight, 0)
                                      : (sideMine(f) ? QMarginsF(kReactionsFar, kReactionsBelow, kReactionsNear, 0)
                                                     : QMarginsF(kReactionsNear, kReactionsBelow, kReactionsFar, 0));
        // The chips get the row's width, not the bubble's: on my side a row of 400 leaves 400 - 48
        // - 10 = 342.
        const double width = std::max(0.0, rowWidth - inset.left() - inset.right());
        const double height = _reactions->layout(width, !lines && sideMine(f));
        // Already in row coordinates, because the frame has been shifted; setting it before
        // shift() would move it twice.
        l.reactions = QRectF(inset.left(), l.frame.bottom() + inset.top(), width, height);
        // Replaces the height set above, so the bottom margin follows the reactions instead of the
        // frame.
        l.size.setHeight(l.reactions.bottom() + m.bottom());
    }
    _layout = l;
    return _layout;
}

} // namespace tazu
