#include "app/ui/widgets/bubble/message_bubble.h"

#include "app/data/message_content.h"
#include "app/look/app_theme.h"
#include "app/ui/widgets/bubble/bubble_actions.h"
#include "app/ui/widgets/bubble/bubble_metrics.h"
#include "app/ui/widgets/bubble/message_text.h"
#include "app/ui/widgets/bubble/reactions_row.h"

#include <QApplication>
#include <QStyleHints>

#include <array>

namespace tazu {

namespace {

constexpr std::array<QRgb, 7> kNameColours = {0xFFE17076, 0xFFF5A15E, 0xFFA695E7, 0xFF6DBF5C,
                                              0xFF4DB7C8, 0xFF5CA3DE, 0xFFE575A6};

// The side away from the bubble leaves this much of the row free.
constexpr double kFarSide = 48;
constexpr double kNearSide = 8;
constexpr double kLinesRight = 12;
constexpr double kSmallCorner = 4;
constexpr QRgb kAnswered = 0xFF3FAE62;

constexpr double kMetaBase = 38;
constexpr double kMetaSeconds = 17;
constexpr double kMetaClock12 = 22;
constexpr double kMetaEdited = 34;
constexpr double kMetaTicks = 20;

const QString kUnavailable = QStringLiteral("Сообщение недоступно");
const QString kCallVideo = QStringLiteral("Видеозвонок");
const QString kCallVoice = QStringLiteral("Позвонить");

// The gap between messages of one run, and after the last of a run.
double gapOf(MessageDensity density) {
    switch (density) {
    case MessageDensity::compact:
        return 0.5;
    case MessageDensity::normal:
        break;
    case MessageDensity::roomy:
        return 3;
    }
    return 1.5;
}

bool mediaKind(const QString &kind) {
    return kind == u"photo" || kind == u"video" || kind == u"file" || kind == u"voice" || kind == u"circle";
}

} // namespace

BubbleLook BubbleLook::of(const AppTheme &theme) {
    return {theme.colors, theme.scheme.primary, theme.scheme.error, theme.scheme.surface};
}

MessageBubble::MessageBubble(BubbleFields fields, BubbleActions &actions, BubbleLook look)
    : _fields(std::move(fields)), _actions(actions), _look(look), _body(bodyOf(_fields)) {
    if (_fields.group.isEmpty()) {
        _fields.group.append(_fields.message);
    }
    if (!_fields.message.reactions.isEmpty() && _actions.canReact(_fields.message)) {
        _reactions = std::make_unique<ReactionsRow>(
            _fields.message.reactions, _fields.myId,
            [this](const QString &emoji) { _actions.onReact(_fields.message, emoji); },
            [this](qint64 userId) { return _actions.nameOf(userId); });
    }
    // Only the text kinds and the captions of media show a text.
    const auto [text, italic] = bodyTextOf(_fields);
    const bool captioned = _body != BubbleBody::text && _body != BubbleBody::call && _body != BubbleBody::theme &&
                           _body != BubbleBody::sticker && !text.isEmpty();
    if (_body != BubbleBody::text && !captioned) {
        return;
    }
    const TazuColors &colours = _look.colors;
    const bool side = mine();
    MessageText::Style style;
    style.font = BubbleMetrics::bodyFont(_fields.style, italic);
    style.colour = QColor::fromRgba(italic ? (side ? colours.timeOut : colours.timeIn)
                                           : (side ? colours.textOut : colours.textIn));
    style.lineHeight = BubbleMetrics::lineHeight(_fields.style.density);
    MessageText::Callbacks callbacks;
    callbacks.onMentionTap = [this](const QString &username, QPoint global) { _actions.onMentionTap(username, global); };
    callbacks.isKnownMention = [this](const QString &username) { return _actions.isKnownMention(username); };
    callbacks.repaint = [this] {
        if (_repaint) {
            _repaint();
        }
    };
    _text = std::make_unique<MessageText>(style, QColor::fromRgba(colours.link),
                                          QSizeF(metaWidth(_fields), BubbleMetrics::kMetaPx), std::move(callbacks));
    _text->setText(text);
}

MessageBubble::~MessageBubble() = default;

BubbleBody MessageBubble::bodyOf(const BubbleFields &fields) {
    if (fields.group.size() > 1) {
        return BubbleBody::album;
    }
    const std::optional<MessageContent> &content = fields.message.content;
    if (!content) {
        return BubbleBody::text;
    }
    if (content->call()) {
        return BubbleBody::call;
    }
    if (content->p2p()) {
        return BubbleBody::p2p;
    }
    if (content->kind() == u"theme") {
        return BubbleBody::theme;
    }
    if (fields.message.media()) {
        if (content->kind() == u"sticker") {
            return BubbleBody::sticker;
        }
        if (mediaKind(content->kind())) {
            return BubbleBody::media;
        }
    }
    return BubbleBody::text;
}

QRgb MessageBubble::nameColor(qint64 senderId) {
    // The remainder keeps the sign of the id; its size is below 7, so the
    // lowest id needs no negation.
    const qint64 rest = senderId % qint64(kNameColours.size());
    return kNameColours[size_t(rest < 0 ? -rest : rest)];
}

bool MessageBubble::sideMine(const BubbleFields &fields) {
    return fields.mine && fields.style.layout == ChatLayout::bubbles;
}

QMarginsF MessageBubble::margin(const BubbleFields &fields) {
    const double g = gapOf(fields.style.density);
    const double bottom = fields.tail ? MessageBubble::runGap(fields.style.density) : g;
    if (fields.style.layout == ChatLayout::lines) {
        return {0, g, kLinesRight, bottom};
    }
    return sideMine(fields) ? QMarginsF(kFarSide, g, kNearSide, bottom) : QMarginsF(kNearSide, g, kFarSide, bottom);
}

Corners MessageBubble::radius(const BubbleFields &fields) {
    const double r = fields.style.radius;
    Corners corners = Corners::all(r);
    if (fields.tail) {
        // The raw flag decides, whatever the layout.
        (fields.mine ? corners.bottomRight : corners.bottomLeft) = std::min(r, kSmallCorner);
    }
    return corners;
}

double MessageBubble::runGap(MessageDensity density) {
    switch (density) {
    case MessageDensity::compact:
        return 3;
    case MessageDensity::normal:
        break;
    case MessageDensity::roomy:
        return 11;
    }
    return 6;
}

QMarginsF MessageBubble::padding(MessageDensity density) {
    switch (density) {
    case MessageDensity::compact:
        return {9, 4, 9, 4};
    case MessageDensity::normal:
        break;
    case MessageDensity::roomy:
        return {12, 9, 12, 9};
    }
    return {10, 6, 10, 6};
}

double MessageBubble::metaWidth(const BubbleFields &fields) {
    double width = kMetaBase;
    if (fields.style.seconds) {
        width += kMetaSeconds;
    }
    if (fields.style.clock12) {
        width += kMetaClock12;
    }
    if (fields.message.editedAt) {
        width += kMetaEdited;
    }
    if (fields.mine && fields.showTicks) {
        width += kMetaTicks;
    }
    return width;
}

MsgStatus MessageBubble::effectiveStatus(const BubbleFields &fields) {
    bool sending = false;
    for (const ChatMessage &item : fields.group) {
        if (item.status == MsgStatus::failed) {
            return MsgStatus::failed;
        }
        sending = sending || item.status == MsgStatus::sending;
    }
    return sending ? MsgStatus::sending : fields.message.status;
}

std::optional<MessageBubble::Quote> MessageBubble::quoteOf(const BubbleFields &fields) {
    const bool replies = fields.message.content && fields.message.content->reply();
    if (!fields.replyTo && !replies) {
        return std::nullopt;
    }
    Quote quote;
    if (fields.replyTo) {
        quote.author = fields.replyAuthor.value_or(QString());
        if (fields.replyTo->content) {
            quote.text = fields.replyTo->content->previewFor(true);
        } else if (fields.replyTo->error) {
            quote.text = *fields.replyTo->error;
        } else {
            quote.text = kUnavailable;
        }
    } else {
        quote.text = kUnavailable;
    }
    return quote;
}

std::pair<QString, bool> MessageBubble::bodyTextOf(const BubbleFields &fields) {
    const std::optional<MessageContent> &content = fields.message.content;
    if (!content) {
        return {fields.message.error.value_or(QString()), true};
    }
    if (content->kind() == u"text" || bodyOf(fields) != BubbleBody::text) {
        return {content->text(), false};
    }
    return {content->previewFor(true), false};
}

MessageBubble::CallArrow MessageBubble::callArrow(const CallInfo &call, bool mine, const BubbleLook &look) {
    // Green when the call went through or I placed it; a call I missed or refused is red.
    return {mine, call.answered() || mine ? kAnswered : look.error};
}

MessageBubble::Target MessageBubble::targetAt(QPointF point) const {
    const BubbleLayout &l = _layout;
    if (_reactions && _reactions->chipAt(point - l.reactions.topLeft()) >= 0) {
        return Target::reaction;
    }
    if (l.callButton.contains(point)) {
        return Target::callBack;
    }
    if (l.author.contains(point)) {
        return Target::author;
    }
    if (l.quote.contains(point)) {
        return Target::quote;
    }
    if (_text && l.text.contains(point)) {
        return Target::text;
    }
    if (const LiveSlot *slot = slotAt(point)) {
        if (slot->kind == LiveSlot::Kind::albumCell) {
            return Target::albumCell;
        }
        if (slot->kind == LiveSlot::Kind::sticker) {
            return Target::sticker;
        }
        return Target::body;
    }
    return l.frame.contains(point) ? Target::body : Target::none;
}

const LiveSlot *MessageBubble::slotAt(QPointF point) const {
    for (const LiveSlot &slot : _layout.live) {
        if (slot.rect.contains(point)) {
            return &slot;
        }
    }
    return nullptr;
}

bool MessageBubble::callBackEnabled() const {
    return _body == BubbleBody::call && _actions.canCallBack(_fields.message);
}

Qt::CursorShape MessageBubble::cursorAt(QPointF point) const {
    switch (targetAt(point)) {
    case Target::author:
        return _actions.canAuthorTap(_fields.message) ? Qt::PointingHandCursor : Qt::ArrowCursor;
    case Target::quote:
        return _actions.canQuoteTap(_fields.message) ? Qt::PointingHandCursor : Qt::ArrowCursor;
    case Target::callBack:
        return callBackEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor;
    case Target::sticker:
    case Target::reaction:
        return Qt::PointingHandCursor;
    case Target::text:
        return _text->cursorAt(point - _layout.text.topLeft());
    case Target::none:
    case Target::body:
    case Target::albumCell:
        break;
    }
    return Qt::ArrowCursor;
}

QString MessageBubble::toolTipAt(QPointF point) const {
    if (targetAt(point) == Target::reaction) {
        return _reactions->toolTipAt(point - _layout.reactions.topLeft());
    }
    if (targetAt(point) != Target::callBack) {
        return {};
    }
    const std::optional<CallInfo> call = _fields.message.content->call();
    return call && call->video ? kCallVideo : kCallVoice;
}

void MessageBubble::press(QPointF point, QPoint global, Qt::MouseButton button) {
    if (button == Qt::RightButton) {
        if (targetAt(point) == Target::albumCell) {
            _actions.onItemMenu(_fields.group[slotAt(point)->item], global);
        } else if (_fields.group.size() < 2 && _layout.frame.contains(point)) {
            _actions.onContextTap(_fields.message, global, point.toPoint());
        }
        return;
    }
    if (button != Qt::LeftButton) {
        return;
    }
    _pressed = true;
    _held = false;
    _moved = false;
    _pressPoint = point;
    _pressGlobal = global;
    _inText = _text && _layout.text.contains(point);
    if (_inText) {
        _text->press(point - _layout.text.topLeft(), global);
    } else if (_text) {
        // A press elsewhere on the row drops the selection.
        _text->clearSelection();
    }
}

bool MessageBubble::move(QPointF point) {
    if (!_pressed) {
        return false;
    }
    if ((point - _pressPoint).manhattanLength() >= QApplication::styleHints()->startDragDistance()) {
        _moved = true;
    }
    if (_inText) {
        _text->drag(point - _layout.text.topLeft());
    }
    return !_moved;
}

void MessageBubble::release(QPointF point) {
    if (!_pressed) {
        return;
    }
    _pressed = false;
    if (_inText) {
        _text->release(point - _layout.text.topLeft());
    }
    if (_text) {
        _reportSelection();
    }
    if (_held || _moved) {
        return;
    }
    _tap(point);
}

void MessageBubble::doubleClick(QPointF point) {
    if (_text && _layout.text.contains(point)) {
        _text->doubleClick(point - _layout.text.topLeft());
        _reportSelection();
    }
}

void MessageBubble::longPress() {
    if (!_pressed || _moved) {
        return;
    }
    _held = true;
    if (targetAt(_pressPoint) == Target::albumCell) {
        _actions.onItemMenu(_fields.group[slotAt(_pressPoint)->item], _pressGlobal);
    } else {
        _actions.onLongPress(_fields.message, _pressGlobal);
    }
}

void MessageBubble::_reportSelection() {
    const QString selected = _text->selectedText();
    std::optional<QString> now = selected.isEmpty() ? std::nullopt : std::optional<QString>(selected);
    if (now != _selection) {
        _selection = now;
        _actions.onTextSelected(_fields.message, now);
    }
}

void MessageBubble::_tap(QPointF point) {
    const bool failed = _fields.message.status == MsgStatus::failed;
    switch (targetAt(point)) {
    case Target::callBack:
        if (callBackEnabled()) {
            _actions.onCallBack(_fields.message, _fields.message.content->call()->video);
        }
        return;
    case Target::quote:
        if (_actions.canQuoteTap(_fields.message)) {
            _actions.onQuoteTap(_fields.message);
            return;
        }
        break;
    case Target::author:
        if (_actions.canAuthorTap(_fields.message)) {
            _actions.onAuthorTap(_fields.message, _pressGlobal);
            return;
        }
        break;
    case Target::sticker:
        if (!failed) {
            _actions.onSticker(*_fields.message.media());
            return;
        }
        break;
    case Target::reaction:
        _reactions->tap(point - _layout.reactions.topLeft());
        return;
    case Target::none:
        return;
    case Target::text:
    case Target::body:
    case Target::albumCell:
        break;
    }
    if (failed) {
        _actions.onRetry(_fields.message);
    }
}

} // namespace tazu
