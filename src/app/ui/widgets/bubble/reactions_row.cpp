/*
 * Groups a message's reactions by emoji into chips, wraps the chips into lines, and paints and
 * hit-tests them. The constructor fills the chips but leaves their rectangles empty; layout()
 * stores those, so it has to run before painting or hit-testing. chipAt() is the one hit test, and
 * both the tooltip and the tap go through it. layout() and paint() work from the same fonts and
 * paddings, so a change of measure in one has to be made in the other.
 */
#include "app/ui/widgets/bubble/reactions_row.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/bubble/reaction_style.h"
#include "app/ui/widgets/bubble/reaction_tint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tazu {

namespace {

constexpr int kEmojiPx = 16;
constexpr int kCountPx = 13;
constexpr double kGap = 4;
constexpr double kPadLeft = 7;
constexpr double kPadTop = 3;
constexpr double kPadRight = 9;
constexpr double kPadBottom = 3;
constexpr double kSpacing = 4;
constexpr double kElevation = 0.5;
constexpr double kMineFill = 0.9;
constexpr double kOtherOutline = 0.06;
constexpr double kShadowOpacity = 0.12;

QFont emojiFont() {
    return emojiFirstFont(kEmojiPx);
}

QFont countFont() {
    return kit::font(kCountPx, QFont::DemiBold);
}

// Peers may send any text: it stands on one line, never as markup or breaks.
QString oneLine(const QString &text) {
    QString line = text;
    for (QChar &c : line) {
        if (c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph || c == u'\n' ||
            c == u'\r' || c == u'\t') {
            c = u' ';
        }
    }
    return line;
}

// The taller of the two fonts decides, so chips share one height and layout() can step from line
// to line by a fixed amount.
double chipHeight() {
    return kPadTop + std::max(QFontMetricsF(emojiFont()).height(), QFontMetricsF(countFont()).height()) + kPadBottom;
}

// Blends each channel linearly, alpha included: `t` 0 gives `a`, 1 gives `b`, and alphas 0.2 and 1
// at `t` 0.5 give 0.6. Keep `t` within 0..1, as fromRgbF refuses an alpha outside that range.
QColor mix(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

ReactionsRow::ReactionsRow(const QMap<qint64, ChatMessage::Reaction> &reactions, qint64 myId, React onReact,
                           NameOf nameOf)
    : _onReact(std::move(onReact)), _nameOf(std::move(nameOf)) {
    QList<std::pair<qint64, ChatMessage::Reaction>> entries;
    for (auto it = reactions.cbegin(); it != reactions.cend(); ++it) {
        entries.append({it.key(), it.value()});
    }
    // The map walks user ids in order, so a stable sort keeps that order for equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.second.at < b.second.at; });
    // Taking the reactions by time puts the chips in the order of their first use. User 7 giving B
    // at 3, user 2 giving A at 5 and user 1 giving A at 9 make the chips B [7] and A [2, 1].
    for (const auto &[user, reaction] : entries) {
        auto chip = std::find_if(_chips.begin(), _chips.end(),
                                 [&reaction](const Chip &c) { return c.emoji == reaction.emoji; });
        if (chip == _chips.end()) {
            _chips.append(Chip{reaction.emoji, {}, false, {}});
            // Appending may move the list's storage, so the iterator is taken afresh before it is
            // used below.
            chip = std::prev(_chips.end());
        }
        chip->users.append(user);
        chip->mine = chip->mine || user == myId;
    }
}

// Fills lines greedily from the left, then shifts whole lines when `right` is set. With width 100
// and chips of 40, 40 and 30, the second starts at 44 and the third would end at 118, so it wraps;
// flush right, the first line ends at 84 and moves by 16.
double ReactionsRow::layout(double width, bool right) {
    const double height = chipHeight();
    const QFontMetricsF emoji(emojiFont());
    const QFontMetricsF count(countFont());
    QList<qsizetype> lineStarts;
    double x = 0;
    double y = 0;
    for (qsizetype i = 0; i < _chips.size(); ++i) {
        Chip &chip = _chips[i];
        const double fixed = kPadLeft + kGap + count.horizontalAdvance(QString::number(chip.users.size())) + kPadRight;
        // A chip wider than the row is capped to the row's width; paint() then cuts its emoji text
        // with an ellipsis.
        const double w = std::min(width, fixed + emoji.horizontalAdvance(oneLine(chip.emoji)));
        // `x` already holds the gap before this chip, and no gap after it is counted, so a chip
        // that ends exactly at `width` still fits.
        if (i > 0 && x + w > width) {
            x = 0;
            y += height + kSpacing;
        }
        if (x == 0) {
            lineStarts.append(i);
        }
        chip.rect = QRectF(x, y, w, height);
        x += w + kSpacing;
    }
    if (right) {
        // The end index closes the last line, so each line runs from its start up to the next
        // entry. Without chips the list holds just this one entry and the loop does not run.
        lineStarts.append(_chips.size());
        for (qsizetype line = 0; line + 1 < lineStarts.size(); ++line) {
            const double end = _chips[lineStarts[line + 1] - 1].rect.right();
            for (qsizetype i = lineStarts[line]; i < lineStarts[line + 1]; ++i) {
                _chips[i].rect.translate(width - end, 0);
            }
        }
    }
    // `y` is the top of the last line, so no spacing is counted below it.
    return _chips.isEmpty() ? 0 : y + height;
}

// Gives the index into chips(), or -1 in the gaps between chips. Before layout() the rectangles
// are empty and contain no point.
int ReactionsRow::chipAt(QPointF point) const {
    for (qsizetype i = 0; i < _chips.size(); ++i) {
        if (_chips[i].rect.contains(point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString ReactionsRow::toolTipAt(QPointF point) const {
    const int i = chipAt(point);
    if (i < 0) {
        return {};
    }
    QStringList names;
    for (const qint64 user : _chips[i].users) {
        names.append(_nameOf(user));
    }
    return names.join(QStringLiteral(", "));
}

bool ReactionsRow::tap(QPointF point) const {
    const int i = chipAt(point);
    if (i < 0) {
        return false;
    }
    // The emoji is handed on as it was received; oneLine() serves measuring and drawing alone, so
    // the callback can still match the stored text.
    _onReact(_chips[i].emoji);
    return true;
}

void ReactionsRow::paint(QPainter &painter, const Look &look, ReactionTint *tint) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF emoji(emojiFont());
    for (const Chip &chip : _chips) {
        const double t = tint ? tint->value(chip.emoji, chip.mine) : (chip.mine ? 1 : 0);
        const QRectF r = chip.rect;
        const double radius = r.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * kShadowOpacity)));
        // The shadow is the chip's own shape moved down by half a pixel. It has to be drawn first,
        // so that the chip covers all but its lower rim.
        painter.drawRoundedRect(r.translated(0, kElevation), radius, radius);
        painter.setPen(QPen(mix(QColor(0, 0, 0, static_cast<int>(255 * kOtherOutline)), QColor::fromRgba(look.primary), t),
                            1));
        painter.setBrush(mix(QColor::fromRgba(look.bubbleIn), kit::colour(look.primary, kMineFill), t));
        // The outline is 1 px wide and centred on the path, so the path is inset by half a pixel
        // to keep it inside the chip; the radius shrinks with it to keep the ends round.
        painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        const QString count = QString::number(chip.users.size());
        const double countWidth = QFontMetricsF(countFont()).horizontalAdvance(count);
        const QRectF content = r.adjusted(kPadLeft, kPadTop, -kPadRight, -kPadBottom);
        // For an uncapped chip this comes back to the emoji's measured width, up to rounding. A
        // capped chip gets less, and zero when the count and the gap already fill it.
        const double emojiRoom = std::max(0.0, content.width() - kGap - countWidth);
        painter.setFont(emojiFont());
        painter.setPen(QColor::fromRgba(look.textIn));
        const QString label = emoji.elidedText(oneLine(chip.emoji), Qt::ElideRight, emojiRoom);
        painter.drawText(QRectF(content.left(), content.top(), emojiRoom, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        painter.setFont(countFont());
        painter.setPen(mix(QColor::fromRgba(look.textIn), Qt::white, t));
        painter.drawText(QRectF(content.right() - countWidth, content.top(), countWidth, content.height()),
                         Qt::AlignRight | Qt::AlignVCenter, count);
    }
    painter.restore();
}

} // namespace tazu
