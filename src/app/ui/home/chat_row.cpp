/*
 * Paints one chat's row and turns the mouse input on it into a tap, a menu request or a swipe.
 * setState() stores the chat, narrows the swipe actions, renews the avatar and asks for a repaint;
 * paintEvent() then draws the rest from _state. Typing, drafts and previews are read from the
 * chats model while painting, and the row subscribes to no model, so a change there shows only
 * after setState() or some other repaint. _offset ties the two halves together: the mouse handlers
 * and the return slide write it through _setOffset(), and the painting and the avatar's place
 * follow it.
 */
#include "app/ui/home/chat_row.h"

#include "app/data/fmt.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/chat_face.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>

#include <cmath>

namespace tazu {

namespace {

using namespace std::chrono_literals;

constexpr int kAvatar = 54;
constexpr int kPad = 10;
// Padding, avatar, padding: 10 + 54 + 10 puts both text lines at x = 74.
constexpr int kTextLeft = kPad * 2 + kAvatar;
constexpr int kBadge = 22;
constexpr int kEdgeInset = 22;

QFont fontOf(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// A side with no action gives 0, fully transparent, so filling with it leaves the row as it was.
QRgb swipeColour(SwipeAction action) {
    switch (action) {
    case SwipeAction::pin:
        return 0xFF3390EC;
    case SwipeAction::read:
        return 0xFF3FAE62;
    case SwipeAction::mute:
        return 0xFFF0A93B;
    case SwipeAction::none:
        break;
    }
    return 0;
}

QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

// The hold timer runs from a left press. When it fires, _held stays set until the next left press,
// so the release that follows the menu is not taken for a tap. The menu is placed at the row's
// centre here, while a right click places it at the pointer.
ChatRow::ChatRow(Providers &providers, QWidget *parent)
    : QWidget(parent), _providers(providers), _slide(new Animation(this)), _hold(new QTimer(this)) {
    setFixedHeight(kHeight);
    _hold->setSingleShot(true);
    connect(_hold, &QTimer::timeout, this, [this] {
        _held = true;
        emit menuRequested(chatId(), mapTo(window(), rect().center()));
    });
}

// Muting is dropped for saved messages and marking as read for a chat with nothing unread; pinning
// passes through. With read on the right, mute on the left, a saved chat and unread 0, both sides
// become none and the row cannot be dragged.
std::pair<SwipeAction, SwipeAction> ChatRow::sides(const ChatDto &chat, bool saved, SwipeAction right,
                                                    SwipeAction left) {
    const auto allowed = [&](SwipeAction action) {
        if (saved && action == SwipeAction::mute) {
            return SwipeAction::none;
        }
        if (action == SwipeAction::read && chat.unread <= 0) {
            return SwipeAction::none;
        }
        return action;
    };
    return {allowed(right), allowed(left)};
}

// The filtered actions overwrite the ones passed in. Callers must therefore pass the configured
// actions each time: read turned to none at unread 0 would stay none if state() were fed back
// after new messages came. The avatar is rebuilt after _state is stored because its key and title
// are taken from it. _offset is left alone, so a new state does not interrupt a drag or a slide.
void ChatRow::setState(State state) {
    _state = std::move(state);
    const auto [right, left] = sides(_state.chat, _state.saved, _state.right, _state.left);
    _state.right = right;
    _state.left = left;
    _rebuildAvatar();
    update();
}

QString ChatRow::title() const {
    return chatTitle(_providers, _state.chat, _state.saved);
}

// The first source that has something wins: typing, draft, preview, placeholder. Typing is skipped
// for saved messages and the draft for the open chat. simplified() folds the draft's line breaks
// into spaces, as the row has a single line for it. The bare ellipsis stands for a last message
// that has no preview in the model.
QString ChatRow::subtitle() const {
    ChatsModel &chats = _providers.client().chats();
    const ChatDto &chat = _state.chat;
    if (!_state.saved) {
        if (const std::optional<TypingInfo> typing = chats.typingIn(chat.id)) {
            if (typing->kind == QStringLiteral("voice")) {
                return QStringLiteral("записывает голосовое…");
            }
            if (typing->kind == QStringLiteral("video")) {
                return QStringLiteral("записывает кружок…");
            }
            if (typing->kind == QStringLiteral("file")) {
                return QStringLiteral("отправляет файл…");
            }
            return QStringLiteral("печатает…");
        }
    }
    if (!_state.open) {
        if (const std::optional<QString> draft = chats.draft(chat.id)) {
            return QStringLiteral("Черновик: ") + draft->simplified();
        }
    }
    if (const std::optional<QString> preview = chats.preview(chat.id)) {
        return *preview;
    }
    return chat.lastMessage ? QStringLiteral("…") : QStringLiteral("Сообщений пока нет");
}

// setState() may run often, so the avatar widget is replaced only when something in its key
// changes: chat, saved flag, name, online flag or picture. An offline group 7 named Team without a
// picture gives 7|0|Team|0| as its key. The cached user is preferred to the copy inside the chat.
// Anything new that the avatar is to show must join the key, or the old widget stays.
void ChatRow::_rebuildAvatar() {
    const ChatDto &chat = _state.chat;
    const std::optional<UserPublic> user =
        chat.peer ? _providers.client().users().cached(chat.peer->id).value_or(*chat.peer) : std::optional<UserPublic>{};
    const QString name = title();
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(chat.id)
                            .arg(_state.saved)
                            .arg(name)
                            .arg(user && user->online)
                            .arg(user ? user->avatar.value_or(QString()) : chat.face.avatar.value_or(QString()));
    if (_avatar && key == _avatarKey) {
        return;
    }
    delete _avatar;
    _avatarKey = key;
    _avatar = chatAvatar(_providers, chat, _state.saved, kAvatar, name, this);
    // Without this the avatar would take the presses on it, and the row could not be tapped or
    // dragged there.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->move(int(_offset) + kPad, (kHeight - kAvatar) / 2);
    // A child added to a parent already on show stays hidden until it is shown explicitly.
    _avatar->show();
}

// The avatar is a child widget and the rest is painted, so both must be moved here. The offset
// keeps its fraction; the avatar and the painter each round it to a whole pixel, so they travel
// together.
void ChatRow::_setOffset(double offset) {
    _offset = offset;
    if (_avatar) {
        _avatar->move(int(std::lround(_offset)) + kPad, (kHeight - kAvatar) / 2);
    }
    update();
}

void ChatRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _setOffset(0);
}

// Drawn before paintEvent() shifts the painter, so this layer stands still while the row slides
// off it. A swipe to the right bares the left edge, hence the label sits there, and the other way
// round. In a row 400 wide, a label of 60 for the left swipe starts at 400 - 22 - 60 = 318.
void ChatRow::_paintBackground(QPainter &painter, SwipeAction action, bool toRight) const {
    painter.fillRect(rect(), QColor::fromRgba(swipeColour(action)));
    const ChatDto &chat = _state.chat;
    const bool pinned = _state.pinned;
    const bool muted = chat.isMuted();
    Icon icon;
    QString label;
    switch (action) {
    case SwipeAction::pin:
        icon = Glyphs::pin(pinned);
        label = pinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить");
        break;
    case SwipeAction::read:
        icon = Glyphs::read();
        label = QStringLiteral("Прочитано");
        break;
    case SwipeAction::mute:
        icon = Glyphs::mute(muted);
        label = muted ? QStringLiteral("Со звуком") : QStringLiteral("Без звука");
        break;
    case SwipeAction::none:
        return;
    }
    const QFont font = fontOf(12, QFont::Medium);
    const QFontMetrics metrics(font);
    const int labelWidth = metrics.horizontalAdvance(label);
    // At least as wide as the 24 pixel icon, so that a short label and the icon share one centre
    // line.
    const int column = std::max(labelWidth, 24);
    const int left = toRight ? kEdgeInset : width() - kEdgeInset - column;
    const int top = (height() - 24 - 2 - metrics.height()) / 2;
    icon.paint(painter, QRectF(left + (column - 24) / 2.0, top, 24, 24), Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(left, top + 26, column, metrics.height()), Qt::AlignHCenter, label);
}

void ChatRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeManager::of(this);
    const ChatDto &chat = _state.chat;
    if (_offset > 0) {
        _paintBackground(painter, _state.right, true);
    } else if (_offset < 0) {
        _paintBackground(painter, _state.left, false);
    }
    // From here on everything moves with the row, its base fill included. At an offset of 100 the
    // leftmost 100 pixels are left to the action's colour.
    painter.translate(std::round(_offset), 0);
    const bool open = _state.open;
    const QColor base = QColor::fromRgba(theme.scheme.surface);
    painter.fillRect(rect(), open ? QColor::fromRgba(theme.colors.selected) : base);
    const QColor strong = open ? QColor(Qt::white) : QColor::fromRgba(theme.scheme.onSurface);
    const QColor soft = open ? faded(Qt::white, 0.7) : QColor::fromRgba(theme.colors.muted);
    const bool muted = chat.isMuted();
    const int right = width() - kPad - 4;

    // First line: group mark, title, mute mark; ticks and time at the end.
    const QFont titleFont = fontOf(16, QFont::Medium);
    const QFont stampFont = fontOf(13);
    const int lineOne = 14;
    // The first line is filled from the right, and end marks where the free space stops. In a row
    // 400 wide it starts at 386; a stamp of 40 and its gap bring it to 342, and two ticks to 316.
    // The title then has 316 - 74 - 6 = 236 pixels, or 217 with the mute mark.
    int end = right;
    if (chat.lastMessage) {
        painter.setFont(stampFont);
        painter.setPen(soft);
        const QString stamp = Fmt::listStamp(chat.lastMessage->createdAt);
        const int w = QFontMetrics(stampFont).horizontalAdvance(stamp);
        painter.drawText(QRect(end - w, lineOne, w, 20), Qt::AlignRight | Qt::AlignVCenter, stamp);
        end -= w + 4;
        if (chat.lastMessage->senderId == _state.myId && !_state.saved) {
            const QColor ticks = open ? QColor(Qt::white) : QColor::fromRgba(theme.colors.checks);
            // The peer's read mark covers its own id and the lower ones: 120 gives two ticks to my
            // message 118 and one to 121. The second tick lies 5 pixels to the left of the first,
            // so the pair takes 22 plus a gap of 4.
            const bool twice = chat.peerLastReadId >= chat.lastMessage->id;
            Glyphs::check().paint(painter, QRectF(end - 17, lineOne + 1.5, 17, 17), ticks);
            if (twice) {
                Glyphs::check().paint(painter, QRectF(end - 22, lineOne + 1.5, 17, 17), ticks);
            }
            end -= twice ? 26 : 21;
        }
    }
    int x = kTextLeft;
    if (chat.isGroup() && !_state.saved) {
        Glyphs::groupAdd().paint(painter, QRectF(x, lineOne + 1.5, 17, 17), strong);
        x += 21;
    }
    const bool showMute = muted && !_state.saved;
    painter.setFont(titleFont);
    painter.setPen(strong);
    const QFontMetrics titleMetrics(titleFont);
    // Elided to this room, the name leaves space for the mute mark, 15 wide after a gap of 4. The
    // mark is placed by the width of the elided name, so it follows the visible text. A very
    // narrow row gives 0, not a negative width.
    const int room = std::max(0, end - x - (showMute ? 19 : 0) - 6);
    const QString name = titleMetrics.elidedText(title(), Qt::ElideRight, room);
    painter.drawText(QRect(x, lineOne, room, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (showMute) {
        Glyphs::mute(false).paint(painter,
                                  QRectF(x + titleMetrics.horizontalAdvance(name) + 4, lineOne + 2.5, 15, 15), soft);
    }

    // Second line: typing, draft or preview, then the pin or the badge.
    const int lineTwo = lineOne + 20 + 3 + 2;
    int tail = right;
    // The badge and the pin share one place, and unread messages win. A single digit keeps the
    // minimum width of 22, which with a radius of 11 makes a circle; a count 24 wide stretches it
    // to a pill of 38. tail then tells the text below where to stop.
    if (chat.unread > 0) {
        const QFont badgeFont = fontOf(13, QFont::Medium);
        const QString count = QString::number(chat.unread);
        const int w = std::max(kBadge, QFontMetrics(badgeFont).horizontalAdvance(count) + 14);
        const QRectF box(tail - w, lineTwo, w, kBadge);
        const QColor fill = open ? QColor(Qt::white)
                                 : QColor::fromRgba(muted ? theme.colors.muted : theme.colors.unread);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 11, 11);
        painter.setFont(badgeFont);
        painter.setPen(open ? QColor::fromRgba(theme.colors.selected) : QColor(Qt::white));
        painter.drawText(box, Qt::AlignCenter, count);
        tail -= w + 6;
    } else if (_state.pinned) {
        painter.save();
        // The origin is moved to the pin's centre so that it turns in place, by 0.6 radians or
        // about 34 degrees. The painter is restored after it, or the subtitle would be tilted too.
        painter.translate(tail - 8.5, lineTwo + 11);
        painter.rotate(0.6 * 180 / M_PI);
        Glyphs::pin(false).paint(painter, QRectF(-8.5, -8.5, 17, 17), soft);
        painter.restore();
        tail -= 23;
    }
    const QFont subFont = fontOf(15);
    const QFontMetrics subMetrics(subFont);
    painter.setFont(subFont);
    const int subRoom = std::max(0, tail - kTextLeft);
    const QRect subBox(kTextLeft, lineTwo, subRoom, kBadge);
    const QString text = subtitle();
    // subtitle() returns only text, so its conditions are tested again to choose the colour. Keep
    // the two in step when changing the order there.
    const bool typing = !_state.saved && _providers.client().chats().typingIn(chat.id).has_value();
    const QString draftLead = QStringLiteral("Черновик: ");
    if (typing) {
        painter.setPen(open ? QColor(Qt::white) : QColor::fromRgba(theme.scheme.primary));
        painter.drawText(subBox, Qt::AlignLeft | Qt::AlignVCenter, subMetrics.elidedText(text, Qt::ElideRight, subRoom));
    } else if (!_state.open && text.startsWith(draftLead) && _providers.client().chats().draft(chat.id)) {
        const int lead = subMetrics.horizontalAdvance(draftLead);
        painter.setPen(open ? QColor(Qt::white) : QColor::fromRgba(theme.scheme.error));
        painter.drawText(subBox, Qt::AlignLeft | Qt::AlignVCenter, draftLead);
        painter.setPen(soft);
        painter.drawText(subBox.adjusted(lead, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         subMetrics.elidedText(text.mid(draftLead.size()), Qt::ElideRight, subRoom - lead));
    } else {
        painter.setPen(soft);
        painter.drawText(subBox, Qt::AlignLeft | Qt::AlignVCenter, subMetrics.elidedText(text, Qt::ElideRight, subRoom));
    }
}

void ChatRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        emit menuRequested(chatId(), mapTo(window(), event->position().toPoint()));
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    _slide->stop();
    _pressed = true;
    _dragging = false;
    _held = false;
    _pressAt = event->position();
    _hold->start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
}

// Only sideways travel counts. Below the platform's drag distance the press may still become a tap
// or a hold; past it the hold is cancelled, so one press cannot give both a menu and a swipe. When
// neither side has an action no drag begins, and a release inside the row is still a tap.
void ChatRow::mouseMoveEvent(QMouseEvent *event) {
    if (!_pressed) {
        return;
    }
    const double dx = event->position().x() - _pressAt.x();
    if (!_dragging && std::abs(dx) < QApplication::startDragDistance()) {
        return;
    }
    _hold->stop();
    if (_held || (_state.right == SwipeAction::none && _state.left == SwipeAction::none)) {
        return;
    }
    _dragging = true;
    const double most = width();
    double offset = std::clamp(dx, -most, most);
    // A side without an action holds the row at rest, but _dragging stays set, so letting go there
    // is not a tap.
    if ((offset > 0 && _state.right == SwipeAction::none) || (offset < 0 && _state.left == SwipeAction::none)) {
        offset = 0;
    }
    _setOffset(offset);
}

// A drag is judged by its share of the row's width: at 400 wide, 120 pixels make 0.3 and ask for
// the action, 100 make 0.25 and do not. The row slides back in both cases. swiped() goes out first
// and _slide is used after it, so a directly connected slot must not delete the row.
void ChatRow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !_pressed) {
        return;
    }
    _pressed = false;
    _hold->stop();
    if (_dragging) {
        _dragging = false;
        const double reached = std::abs(_offset) / std::max(1, width());
        if (reached >= kThreshold) {
            emit swiped(chatId(), _offset > 0 ? _state.right : _state.left);
        }
        _slide->start(_offset, 0, 200ms, Curve::standard, [this](double value) { _setOffset(value); });
        return;
    }
    // A press that already opened the menu, or was carried out of the row before release, does not
    // open the chat.
    if (!_held && rect().contains(event->position().toPoint())) {
        emit tapped(chatId());
    }
}

} // namespace tazu
