#pragma once

#include "app/data/chat_message.h"
#include "app/look/chat_style.h"
#include "app/look/tazu_colors.h"
#include "app/ui/widgets/bubble/corners.h"

#include <QList>
#include <QMarginsF>
#include <QPoint>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class BubbleActions;
class MessageText;
class ReactionTint;
class ReactionsRow;
struct AppTheme;
struct CallInfo;

// The colours a bubble paints with.
struct BubbleLook final {
    TazuColors colors;
    QRgb primary = 0;
    QRgb error = 0;
    // What the author's name colours are made readable on.
    QRgb surface = 0;

    [[nodiscard]] static BubbleLook of(const AppTheme &theme);

    friend bool operator==(const BubbleLook &, const BubbleLook &) = default;
};

// What the feed knows of one row: the message (the head of an album) and
// how it stands among its neighbours.
struct BubbleFields final {
    explicit BubbleFields(ChatMessage head) : message(head), group{std::move(head)} {}

    ChatMessage message;
    // One message, or the items of an album.
    QList<ChatMessage> group;
    bool mine = false;
    // The other side has read it: the double tick.
    bool read = false;
    // The last of a run of one sender's messages.
    bool tail = false;
    double maxWidth = 0;
    std::optional<ChatMessage> replyTo;
    std::optional<QString> replyAuthor;
    // Shown at the top of the bubble: groups, the first of a run, not mine.
    std::optional<QString> authorName;
    qint64 senderId = 0;
    // The sender's name colours (0xRRGGBB), empty when none.
    QList<qint64> authorColors;
    qint64 myId = 0;
    // Off in the saved-messages chat.
    bool showTicks = true;
    ChatStyle style;
};

// Which body a message gets, the first that fits in this order.
enum class BubbleBody { album, call, p2p, theme, sticker, media, text };

// A body part with live content: a child widget the host makes at this
// box, so that only rows on screen hold one.
struct LiveSlot final {
    enum class Kind { attachment, albumCell, sticker, themeCard, transfer };

    Kind kind = Kind::attachment;
    QRectF rect;
    // The message of `group` it shows.
    qsizetype item = 0;
    // The width the view is made for.
    double maxWidth = 0;
    // Photos, videos and album cells.
    std::optional<Corners> corners;
    // Drawn in the own side's colours.
    bool mine = false;
};

// Where each part of a row goes, relative to the row's top left.
struct BubbleLayout final {
    BubbleBody body = BubbleBody::text;
    QSizeF size;
    // The bubble's box; for a sticker or a round video, their column.
    QRectF frame;
    bool framed = true;
    Corners corners;
    QRectF author;
    QRectF forwarded;
    QRectF quote;
    // The small filled box around a sticker's quote.
    QRectF quoteBox;
    // The body text's top left and box; empty without one.
    QRectF text;
    QRectF meta;
    // The meta line sits on a dark pill over a picture.
    bool metaOverPicture = false;
    QRectF overlay;
    QRectF callTitle;
    QRectF callLine;
    QRectF callButton;
    QList<LiveSlot> live;
    // Where the reaction chips go; empty until there are some.
    QRectF reactions;
};

// One message row: the bubble with its labels, quote, body and meta line,
// laid out for a width in logical pixels, painted by the bubble painter,
// and the pointer gestures on it, handed to the feed's actions. It keeps no
// state of its own beyond its text's selection and revealed spoilers.
class MessageBubble final {
public:
    // Where a point of the row falls.
    enum class Target { none, body, author, quote, text, callBack, sticker, albumCell, reaction };

    MessageBubble(BubbleFields fields, BubbleActions &actions, BubbleLook look);
    ~MessageBubble();
    MessageBubble(const MessageBubble &) = delete;
    MessageBubble &operator=(const MessageBubble &) = delete;

    [[nodiscard]] static BubbleBody bodyOf(const BubbleFields &fields);
    // The author colour of a user id, one of seven.
    [[nodiscard]] static QRgb nameColor(qint64 senderId);
    // Drawn on the right in own colours: mine in the bubble layout.
    [[nodiscard]] static bool sideMine(const BubbleFields &fields);
    [[nodiscard]] static QMarginsF margin(const BubbleFields &fields);
    [[nodiscard]] static Corners radius(const BubbleFields &fields);
    // The gap after the last message of a run; also the feed's avatar gaps.
    [[nodiscard]] static double runGap(MessageDensity density);
    // The bubble's padding when a body gives none.
    [[nodiscard]] static QMarginsF padding(MessageDensity density);
    // The room kept after the last line of text for the meta line.
    [[nodiscard]] static double metaWidth(const BubbleFields &fields);
    // Failed when any item failed, else sending when any is still sending.
    [[nodiscard]] static MsgStatus effectiveStatus(const BubbleFields &fields);
    // The quoted author and text; none when there is no quote.
    struct Quote {
        QString author;
        QString text;
    };
    [[nodiscard]] static std::optional<Quote> quoteOf(const BubbleFields &fields);
    // The text the body shows, and whether it is the italic notice.
    [[nodiscard]] static std::pair<QString, bool> bodyTextOf(const BubbleFields &fields);
    // The direction arrow of a call record: outgoing or incoming, and its colour.
    struct CallArrow {
        bool outgoing = false;
        QRgb colour = 0;
    };
    [[nodiscard]] static CallArrow callArrow(const CallInfo &call, bool mine, const BubbleLook &look);

    [[nodiscard]] const BubbleFields &fields() const { return _fields; }
    [[nodiscard]] const BubbleLook &look() const { return _look; }
    [[nodiscard]] bool mine() const { return sideMine(_fields); }
    // The body text, if the body shows one.
    [[nodiscard]] MessageText *text() const { return _text.get(); }
    // The reaction chips, when the bubble shows them.
    [[nodiscard]] ReactionsRow *reactions() const { return _reactions.get(); }
    // Where the chips' colour changes run; the feed keeps it by row key.
    void setReactionTint(ReactionTint *tint) { _tint = tint; }
    [[nodiscard]] ReactionTint *reactionTint() const { return _tint; }

    // Lays the row out for `rowWidth` unless it already is.
    const BubbleLayout &layout(double rowWidth);
    // The side a round video's square has now (it grows while it plays with
    // sound); none for the size it is made with. The next layout follows it.
    void setLiveSide(std::optional<double> side);
    [[nodiscard]] std::optional<double> liveSide() const { return _liveSide; }
    [[nodiscard]] const BubbleLayout &layout() const { return _layout; }

    [[nodiscard]] Target targetAt(QPointF point) const;
    // The live slot under the point, if any.
    [[nodiscard]] const LiveSlot *slotAt(QPointF point) const;
    [[nodiscard]] Qt::CursorShape cursorAt(QPointF point) const;
    [[nodiscard]] QString toolTipAt(QPointF point) const;
    [[nodiscard]] bool callBackEnabled() const;

    // Pointer input in row coordinates, passed on by the host.
    void press(QPointF point, QPoint global, Qt::MouseButton button);
    // False once the pointer moved too far for a long press.
    bool move(QPointF point);
    void release(QPointF point);
    void doubleClick(QPointF point);
    // The host's long-press timer ran out while the press held still.
    void longPress();
    // Called when the text asks to be painted again.
    void setRepaint(std::function<void()> repaint) { _repaint = std::move(repaint); }

private:
    void _layoutText(double width);
    void _reportSelection();
    void _tap(QPointF point);

    BubbleFields _fields;
    BubbleActions &_actions;
    BubbleLook _look;
    BubbleBody _body;
    std::unique_ptr<MessageText> _text;
    std::unique_ptr<ReactionsRow> _reactions;
    ReactionTint *_tint = nullptr;
    std::function<void()> _repaint;
    double _rowWidth = -1;
    BubbleLayout _layout;
    std::optional<double> _liveSide;

    // The press in progress.
    bool _pressed = false;
    bool _held = false;
    bool _moved = false;
    bool _inText = false;
    QPointF _pressPoint;
    QPoint _pressGlobal;
    std::optional<QString> _selection;
};

} // namespace tazu
