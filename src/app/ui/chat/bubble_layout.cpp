// The layout of every body of a message bubble.

#include "app/data/message_content.h"
#include "app/data/message_forwarding.h"
#include "app/ui/appearance/view/theme_message_card.h"
#include "app/ui/chat/bubble_actions.h"
#include "app/ui/chat/bubble_chips.h"
#include "app/ui/chat/bubble_metrics.h"
#include "app/ui/chat/media_views.h"
#include "app/ui/chat/message_bubble.h"
#include "app/ui/chat/message_text.h"
#include "app/ui/chat/p2p_file_card.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

using namespace BubbleMetrics;

constexpr double kSelectableBelow = 2;
constexpr double kQuoteBelow = 5;
constexpr double kTransferWidth = 340;
constexpr double kStickerSize = 168;
constexpr double kStickerQuoteWidth = 260;
constexpr double kPictureWidth = 320;
constexpr double kPictureInset = 3;
constexpr double kCaptionCorner = 4;
constexpr double kQuotedCorner = 10;
constexpr double kAlbumWidth = 390;
constexpr double kAlbumGap = 3;
// What a cell's height has beyond its width.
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

// Negative, NaN and infinite widths become 0, so the minimum taken from them is well defined. An
// infinite width therefore counts as no room, not as unlimited room.
double finite(double v) {
    return std::isfinite(v) ? std::max(0.0, v) : 0.0;
}

// Lays the parts of one body out top to bottom inside a column.
class Builder final {
public:
    // Parts are gathered first, then measured with `naturalWidth`, then placed; no part has a
    // position before `place`. `text` may be null, so `body` may be called only for a message that
    // has text. The fields and the layout are held by reference and must outlive the builder.
    Builder(const BubbleFields &fields, MessageText *text, BubbleLayout &out)
        : f(fields), text(text), l(out), side(MessageBubble::sideMine(fields)) {}

    // The author and forwarded labels; zero without them.
    [[nodiscard]] QSizeF authorSize(double width) const {
        // The lines layout gets no room for the author's name here, but a forwarded label still
        // counts.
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
            const QStringList shown = forwardedLines(*forwarded, f.style, width);
            for (const QString &line : shown) {
                // The label is already broken into lines for this width; the widest line decides,
                // still capped at the width.
                w = std::min(width, std::max(w, metrics.horizontalAdvance(line)));
            }
            h += metrics.height() * double(shown.size());
        }
        // Rounded up, so that a fraction of a pixel does not cut the text.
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
        if (forwardedLabel(f.message.content)) {
            // The forwarded label takes all that the name leaves; `authorSize` counted the height
            // of each of its lines.
            l.forwarded = QRectF(box.left(), y, box.width(), box.bottom() - y);
        }
    }

    // The quote's box, its padding included; zero without a quote.
    [[nodiscard]] QSizeF quoteSize(double width) const {
        const std::optional<MessageBubble::Quote> quote = MessageBubble::quoteOf(f);
        if (!quote) {
            return {};
        }
        const QFontMetricsF authorMetrics(quoteAuthorFont(f.style));
        const QFontMetricsF textMetrics(quoteTextFont(f.style));
        // The author and the text count as one line each, however long. A longer one is capped at
        // the given width and adds no height.
        double w = textMetrics.horizontalAdvance(quote->text);
        double h = textMetrics.height();
        if (!quote->author.isEmpty()) {
            w = std::max(w, authorMetrics.horizontalAdvance(quote->author));
            h += authorMetrics.height();
        }
        const double pad = kQuoteBar + 2 * kQuotePadH;
        return {std::min(width, std::ceil(w + pad)), std::ceil(h + 2 * kQuotePadV)};
    }

    // One part of the column: its natural size and the padding around it.
    struct Part {
        enum class What { author, quote, text, meta, slot, space, grid };
        What what = What::space;
        QSizeF size;
        QMarginsF pad;
        LiveSlot slot;
        // Kept at its own width instead of the column's.
        bool ownWidth = false;
        // Moved to the right on my side (bodies without a frame).
        bool toSide = false;
    };

    void author(double width, QMarginsF pad) {
        const QSizeF size = authorSize(width - pad.left() - pad.right());
        // An absent part is not added at all, so its padding leaves no gap either. The same holds
        // for the quote.
        if (!size.isEmpty()) {
            parts.append({Part::What::author, size, pad, {}, false, false});
        }
    }
    void quote(double width, QMarginsF pad, bool toSide = false) {
        const QSizeF size = quoteSize(width - pad.left() - pad.right());
        if (!size.isEmpty()) {
            // `toSide` fills both flags: a quote in a frameless body keeps its own width and goes
            // to the bubble's side, while one inside a frame stretches over the column. The space
            // below it is added here, so callers leave it out of `pad`.
            parts.append({Part::What::quote, size, pad + QMarginsF(0, 0, 0, kQuoteBelow), {}, toSide, toSide});
        }
    }
    void body(double width, QMarginsF pad) {
        // The text is broken into lines here, at the widest the column may become; `place` reuses
        // this size and does not lay it out again. The width is held to at least 1.
        const QSizeF size = text->layout(std::max(1.0, width - pad.left() - pad.right()));
        parts.append({Part::What::text, size, pad + QMarginsF(0, 0, 0, kSelectableBelow), {}, false, false});
    }
    // For bodies without text only; a text part places the meta line itself.
    void meta(QMarginsF pad) { parts.append({Part::What::meta, metaSize(f), pad, {}, true, false}); }
    void slot(LiveSlot s, QMarginsF pad, bool toSide = false) {
        parts.append({Part::What::slot, s.rect.size(), pad, s, true, toSide});
    }
    void space(double h) { parts.append({Part::What::space, QSizeF(0, h), {}, {}, false, false}); }
    // Room for the album's cells, placed once the column stands.
    void grid(QSizeF size, QMarginsF pad) { parts.append({Part::What::grid, size, pad, {}, false, false}); }

    [[nodiscard]] double naturalWidth() const {
        double w = 0;
        for (const Part &p : parts) {
            // Includes each part's own padding but not the frame's, which the caller adds.
            w = std::max(w, p.size.width() + p.pad.left() + p.pad.right());
        }
        return w;
    }

    // Places the parts in a column `width` wide at `origin`; gives its height.
    double place(QPointF origin, double width) {
        double y = origin.y();
        for (const Part &p : parts) {
            const double inner = std::max(0.0, width - p.pad.left() - p.pad.right());
            // A part kept at its own width still shrinks when the column is narrower than it.
            const double w = p.ownWidth ? std::min(inner, p.size.width()) : inner;
            // Own-width parts keep to the bubble's side; the meta line to the right.
            const bool right = p.what == Part::What::meta || (p.toSide && side);
            // In a column 260 wide, a sticker of 168 starts at 92 on my side and at 0 on the
            // other.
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
                l.text = QRectF(box.topLeft(), p.size);
                // The meta line shares the text's bottom edge at the right end of the column, and
                // no height is added for it. The text keeps its measured width, so the two can lie
                // side by side.
                l.meta = QRectF(box.right() - metaSize(f).width(), box.top() + p.size.height() - kMetaHeight,
                                metaSize(f).width(), kMetaHeight);
                break;
            case Part::What::meta:
                l.meta = box;
                break;
            case Part::What::slot: {
                LiveSlot s = p.slot;
                s.rect = box;
                l.live.append(s);
                break;
            }
            case Part::What::grid:
                gridOrigin = box.topLeft();
                break;
            case Part::What::space:
                break;
            }
            // Paddings of neighbouring parts add up; they do not merge.
            y += p.pad.top() + p.size.height() + p.pad.bottom();
        }
        return y - origin.y();
    }

    // The meta line on a dark pill, its bottom right at `corner`.
    void metaOverPicture(QPointF corner) {
        const QSizeF meta = metaSize(f);
        l.metaOverPicture = true;
        // The pill grows up and to the left from the corner by the meta size and its padding on
        // both sides. The meta rectangle is then the pill without that padding and replaces one
        // set by `place`.
        l.overlay = QRectF(corner.x() - meta.width() - 2 * TimeOverlay::kPadH, corner.y() - meta.height() - 2 * TimeOverlay::kPadV,
                           meta.width() + 2 * TimeOverlay::kPadH, meta.height() + 2 * TimeOverlay::kPadV);
        l.meta = l.overlay.marginsRemoved(QMarginsF(TimeOverlay::kPadH, TimeOverlay::kPadV, TimeOverlay::kPadH, TimeOverlay::kPadV));
    }

    const BubbleFields &f;
    MessageText *text;
    BubbleLayout &l;
    const bool side;
    QList<Part> parts;
    QPointF gridOrigin;
};

// Moves all that was laid out at the origin to its place in the row. A null rectangle stands for
// an absent part and is left alone. The reactions are set after this call, already in row
// coordinates.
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

const BubbleLayout &MessageBubble::layout(double rowWidth) {
    // Only the row's width is compared. A change of the fields at the same width goes unseen
    // unless `_rowWidth` is made to differ first. The reference returned is to a member that the
    // next new width overwrites.
    if (rowWidth == _rowWidth) {
        return _layout;
    }
    _rowWidth = rowWidth;
    // The body is laid out with its frame at 0, 0 and shifted at the end, since on my side its
    // left edge depends on the final width.
    BubbleLayout l;
    l.body = _body;
    l.corners = radius(_fields);
    const BubbleFields &f = _fields;
    const QMarginsF m = margin(f);
    const bool lines = f.style.layout == ChatLayout::lines;
    // The smaller of the bubble's allowance and the room between the margins, in whole pixels: an
    // allowance of 400 in a row of 360 with margins of 70 in sum gives 290.
    const double limit = std::floor(std::min(finite(f.maxWidth), finite(rowWidth - m.left() - m.right())));
    const QString kind = f.message.content ? f.message.content->kind() : QString();
    const std::optional<MediaRef> media = f.message.media();
    const bool caption = _text != nullptr;
    Builder b(f, _text.get(), l);
    // In the lines layout the body sits at the row's left edge.
    const auto framePad = [lines](QMarginsF pad) { return lines ? QMarginsF(0, pad.top(), pad.right(), pad.bottom()) : pad; };
    QMarginsF pad;
    double width = 0;      // the frame's width, padding included
    // A fixed width holds even when the parts are narrower; other bodies shrink to their widest
    // part. Calls, stickers and circles set the frame themselves and skip the common placing after
    // the switch.
    bool fixedWidth = false;

    switch (_body) {
    case BubbleBody::text: {
        pad = lines ? QMarginsF(0, 1, 0, 1) : padding(f.style.density);
        const double inner = limit - pad.left() - pad.right();
        b.author(inner, QMarginsF(0, 0, 0, 2));
        b.quote(inner, {});
        b.body(inner, {});
        break;
    }
    case BubbleBody::call: {
        pad = framePad(QMarginsF(12, 7, 6, 7));
        // Dereferenced below without a test: this body requires content that yields a call.
        const std::optional<CallInfo> call = f.message.content->call();
        const QFontMetricsF title(font(f.style, f.style.textSize, QFont::Medium));
        const QFontMetricsF line(font(f.style, kCallLinePx));
        const QString titleText = call->title(f.mine);
        QString lineText = f.style.time(f.message.createdAt);
        // Without a duration the line shows the time alone.
        if (call->dur > 0) {
            lineText += QStringLiteral(", ") + CallInfo::durationText(call->dur);
        }
        double lineWidth = kCallIcon + kCallIconGap + line.horizontalAdvance(lineText);
        const MsgStatus status = f.message.status;
        if (status == MsgStatus::sending) {
            lineWidth += kCallIconGap + kCallClock;
        } else if (status == MsgStatus::failed) {
            lineWidth += kCallIconGap + kCallError;
        }
        // The button and its gap are taken off first, so on a narrow row the text column gives way
        // and the button keeps its size.
        const double room = std::max(0.0, limit - pad.left() - pad.right() - kCallGap - kCallButton);
        const double col = std::min(room, std::ceil(std::max(title.horizontalAdvance(titleText), lineWidth)));
        const double lineHeight = std::max(line.height(), kCallIcon);
        const double colHeight = title.height() + kCallLineGap + lineHeight;
        // The taller of the text column and the button sets the height, and the other is centred
        // against it.
        const double inner = std::max(colHeight, kCallButton);
        const double top = pad.top() + (inner - colHeight) / 2;
        l.callTitle = QRectF(pad.left(), top, col, title.height());
        l.callLine = QRectF(pad.left(), l.callTitle.bottom() + kCallLineGap, col, lineHeight);
        l.callButton = QRectF(pad.left() + col + kCallGap, pad.top() + (inner - kCallButton) / 2, kCallButton, kCallButton);
        width = pad.left() + col + kCallGap + kCallButton + pad.right();
        l.frame = QRectF(0, 0, width, pad.top() + inner + pad.bottom());
        break;
    }
    case BubbleBody::p2p: {
        pad = framePad(QMarginsF(8, 7, 10, 6));
        width = std::min(limit, kTransferWidth);
        fixedWidth = true;
        // A frame 340 wide with paddings 8 and 10 leaves 322. The card's height depends on this
        // width, so the width has to be settled first.
        const double col = std::max(0.0, width - pad.left() - pad.right());
        b.author(col, QMarginsF(2, 0, 0, 4));
        b.quote(col, {});
        LiveSlot card;
        card.kind = LiveSlot::Kind::transfer;
        card.rect = QRectF(0, 0, col, P2pFileCard::heightFor(col));
        card.maxWidth = col;
        card.mine = sideMine(f);
        b.slot(card, {});
        // A caption brings the meta line with it; only without one does the meta line get a row of
        // its own.
        if (caption) {
            b.space(4);
            b.body(col, {});
        } else {
            b.meta({});
        }
        break;
    }
    case BubbleBody::theme: {
        pad = framePad(QMarginsF(8, 8, 8, 6));
        const double inner = limit - pad.left() - pad.right();
        b.author(inner, QMarginsF(2, 0, 0, 4));
        LiveSlot card;
        card.kind = LiveSlot::Kind::themeCard;
        // `maxWidth` follows the bubble's allowance alone, while the rectangle also respects the
        // row. With an allowance of 400 and a limit of 300, a framed card has a `maxWidth` of 384
        // but is sized for 284.
        card.maxWidth = std::max(0.0, f.maxWidth - 16);
        card.rect = QRectF(QPointF(0, 0), ThemeMessageCard::sizeFor(std::min(card.maxWidth, inner)));
        card.mine = sideMine(f);
        b.slot(card, {});
        b.meta({});
        break;
    }
    case BubbleBody::sticker: {
        l.framed = false;
        const double z = std::min(limit, kStickerSize);
        b.author(limit, QMarginsF(6, 0, 0, 4));
        const double quoteWidth = std::min(limit, kStickerQuoteWidth);
        const QMarginsF quotePad(6, 5, 6, 0);
        // Measured here and not through `quote`, because the small bubble needs this same padding
        // again for `quoteBox` once the quote has its place.
        const QSizeF quote = b.quoteSize(quoteWidth - quotePad.left() - quotePad.right());
        if (!quote.isEmpty()) {
            // The quote stands in a small bubble of its own.
            b.parts.append(
                {Builder::Part::What::quote, quote, quotePad + QMarginsF(0, 0, 0, 4 + kQuoteBelow), {}, true, true});
        }
        LiveSlot image;
        image.kind = LiveSlot::Kind::sticker;
        image.rect = QRectF(0, 0, z, z);
        image.maxWidth = z;
        b.slot(image, {}, true);
        // Room for the time pill below the picture. The same sum places the pill further down, so
        // the two must change together; the pill then ends exactly at the frame's bottom.
        b.space(2 + kMetaHeight + 2 * TimeOverlay::kPadV);
        width = b.naturalWidth();
        const double h = b.place(QPointF(0, 0), width);
        if (!l.quote.isNull()) {
            l.quoteBox = l.quote.marginsAdded(QMarginsF(quotePad.left(), quotePad.top(), quotePad.right(), 0));
        }
        const QRectF img = l.live.back().rect;
        b.metaOverPicture(QPointF(img.right(), img.bottom() + 2 + kMetaHeight + 2 * TimeOverlay::kPadV));
        l.frame = QRectF(0, 0, width, h);
        break;
    }
    case BubbleBody::media: {
        LiveSlot view;
        view.kind = LiveSlot::Kind::attachment;
        view.mine = sideMine(f);
        if (kind == u"circle") {
            l.framed = false;
            b.author(limit, QMarginsF(6, 0, 0, 4));
            b.quote(limit, {}, true);
            view.maxWidth = limit;
            view.rect = QRectF(QPointF(0, 0), attachmentSize(kind, *media, limit));
            b.slot(view, {}, true);
            b.space(4 + kMetaHeight + 2 * TimeOverlay::kPadV);
            width = b.naturalWidth();
            const double h = b.place(QPointF(0, 0), width);
            const QRectF disc = l.live.back().rect;
            // On my side the pill's right edge meets the disc's; on the other side the corner is
            // moved right by the pill's width, so that the left edges meet.
            b.metaOverPicture(QPointF(sideMine(f) ? disc.right() : disc.left() + metaSize(f).width() + 2 * TimeOverlay::kPadH,
                                      disc.bottom() + 4 + kMetaHeight + 2 * TimeOverlay::kPadV));
            l.frame = QRectF(0, 0, width, h);
        } else if (kind == u"file" || kind == u"voice") {
            pad = framePad(QMarginsF(8, 7, 10, 6));
            const double inner = limit - pad.left() - pad.right();
            b.author(inner, QMarginsF(2, 0, 0, 4));
            b.quote(inner, {});
            view.maxWidth = inner;
            view.rect = QRectF(QPointF(0, 0), attachmentSize(kind, *media, inner));
            if (caption) {
                b.slot(view, {});
                b.space(4);
                b.body(inner, {});
            } else {
                const bool voice = kind == u"voice";
                // Without a caption the meta line stands to the right of a voice note, whose width
                // is cut to leave this room. For a file nothing is kept at the right; the space is
                // left below it instead.
                const double right = voice ? std::max(0.0, metaWidth(f) - kVoiceMetaTrim) : 0;
                view.rect.setWidth(std::min(view.rect.width(), std::max(0.0, inner - right)));
                b.slot(view, QMarginsF(0, 0, right, voice ? 0 : kFileBelow));
            }
        } else {
            pad = framePad(QMarginsF(kPictureInset, kPictureInset, kPictureInset, kPictureInset));
            width = std::min(limit, kPictureWidth);
            fixedWidth = true;
            const double col = std::max(0.0, width - 2 * kPictureInset);
            // The picture lies 3 inside the frame, so its radius is 3 less: a bubble radius of 18
            // gives 15. A caption holds two of the corners to at most 4; a quote overrides that
            // with at most 10 for all four.
            const double r = std::max(f.style.radius - 3, 0.0);
            const bool quoted = quoteOf(f).has_value();
            Corners corners{r, r, caption ? std::min(r, kCaptionCorner) : r, caption ? std::min(r, kCaptionCorner) : r};
            if (quoted) {
                corners = Corners::all(std::min(r, kQuotedCorner));
            }
            b.author(col, QMarginsF(7, 3, 7, 4));
            b.quote(col, QMarginsF(7, 3, 7, 0));
            view.maxWidth = col;
            view.corners = corners;
            view.rect = QRectF(QPointF(0, 0), attachmentSize(kind, *media, col));
            b.slot(view, {});
            if (caption) {
                b.body(col, QMarginsF(7, 5, 7, 3));
            }
        }
        break;
    }
    case BubbleBody::album: {
        pad = framePad(QMarginsF(kPictureInset, kPictureInset, kPictureInset, kPictureInset));
        width = std::min(limit, kAlbumWidth);
        fixedWidth = true;
        const double col = std::max(0.0, width - 2 * kPictureInset);
        // Half of what remains after the insets and the gap: (390 − 6 − 3) / 2 = 190.5.
        const double c = std::max(0.0, (width - 6 - kAlbumGap) / 2);
        b.author(col, QMarginsF(5, 5, 5, 5));
        b.quote(col, {});
        const qsizetype count = f.group.size();
        // Rounded up, so five items take three rows. Their height is 3 × 226.5 + 2 × 3 = 685.5.
        const qsizetype rows = (count + 1) / 2;
        b.grid(QSizeF(col, double(rows) * (c + kAlbumExtra) + double(rows - 1) * kAlbumGap), {});
        if (caption) {
            b.body(col, QMarginsF(5, 5, 5, 5));
        } else {
            b.meta(QMarginsF(3, 3, 3, 3));
        }
        break;
    }
    }

    // Still null unless the case above has placed its parts itself.
    if (l.frame.isNull()) {
        // Parts were measured against the limit, so the natural width is capped by it and rounded
        // up to a whole pixel.
        const double inner = fixedWidth ? width - pad.left() - pad.right()
                                        : std::min(limit - pad.left() - pad.right(), std::ceil(b.naturalWidth()));
        const double h = b.place(QPointF(pad.left(), pad.top()), std::max(0.0, inner));
        width = inner + pad.left() + pad.right();
        l.frame = QRectF(0, 0, width, pad.top() + h + pad.bottom());
        if (_body == BubbleBody::media && (kind == u"photo" || kind == u"video") && !caption && !l.live.isEmpty()) {
            const QRectF picture = l.live.back().rect;
            // Laid over the picture, 6 in from its lower right corner, so the frame needs no extra
            // height.
            b.metaOverPicture(picture.bottomRight() - QPointF(kOverPictureInset, kOverPictureInset));
        } else if (_body == BubbleBody::media && (kind == u"file" || kind == u"voice") && !caption) {
            const QSizeF meta = metaSize(f);
            // Goes into the room that the voice note or file left at the right or below, flush
            // with the padding's lower right corner.
            l.meta = QRectF(pad.left() + inner - meta.width(), l.frame.height() - pad.bottom() - meta.height(),
                            meta.width(), meta.height());
        }
    }
    if (_body == BubbleBody::album) {
        // In pairs; a last item without a partner takes the whole row.
        const double c = std::max(0.0, (width - 6 - kAlbumGap) / 2);
        const qsizetype count = f.group.size();
        for (qsizetype i = 0; i < count; ++i) {
            LiveSlot cell;
            cell.kind = LiveSlot::Kind::albumCell;
            cell.item = i;
            cell.mine = sideMine(f);
            cell.corners = Corners::all(kAlbumRadius);
            // Only the last item of an odd count. In a frame of 390 it is 384 wide but no higher
            // than the others.
            const bool alone = i % 2 == 0 && i + 1 == count;
            cell.maxWidth = alone ? width - 6 : c;
            // Item 3 is the right cell of the second row: 193.5 across and 229.5 down.
            const QPointF at(i % 2 == 0 ? 0 : c + kAlbumGap, double(i / 2) * (c + kAlbumExtra + kAlbumGap));
            cell.rect = QRectF(b.gridOrigin + at, QSizeF(cell.maxWidth, c + kAlbumExtra));
            l.live.append(cell);
        }
    }
    // Overrides whatever the body chose; the frame's rectangle remains and still gives the size.
    if (lines) {
        l.framed = false;
    }
    // Cut before the position is computed, so that a bubble on my side still ends at the right
    // margin: in a row of 400 with a margin of 10, a frame of 200 starts at 190.
    l.frame.setWidth(std::min(l.frame.width(), std::max(limit, 0.0)));
    const double x = sideMine(f) ? rowWidth - m.right() - l.frame.width() : m.left();
    shift(l, QPointF(x, m.top()));
    if (!f.message.reactions.isEmpty() && _actions.canReact(f.message)) {
        // Empty until the chips are put there; insets by layout and side.
        const QMarginsF inset = lines ? QMarginsF(0, kReactionsBelow, kReactionsLinesRight, 0)
                                      : (sideMine(f) ? QMarginsF(kReactionsFar, kReactionsBelow, kReactionsNear, 0)
                                                     : QMarginsF(kReactionsNear, kReactionsBelow, kReactionsFar, 0));
        // Starts from the frame's bottom after the shift, so it must come after it. On my side a
        // row of 400 leaves 400 − 48 − 10 = 342 for the chips.
        l.reactions = QRectF(inset.left(), l.frame.bottom() + inset.top(), rowWidth - inset.left() - inset.right(), 0);
    }
    // Counts the frame and the margins only; the reactions add no height here.
    l.size = QSizeF(rowWidth, m.top() + l.frame.height() + m.bottom());
    _layout = l;
    return _layout;
}

} // namespace tazu
