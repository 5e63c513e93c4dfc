#pragma once

#include "app/look/appearance_enums.h"
#include "protocol/chat_dto.h"

#include <QPointer>
#include <QWidget>

class QTimer;

namespace tazu {

class Animation;
class Avatar;
class Providers;

// One row of the chat list: the chat's avatar, name, my last message's
// ticks and time, the typing text, draft or preview, and the pin, mute and
// unread marks. Dragged sideways it shows the action of that side under it
// and, let go past the threshold, asks for that action; it always slides back.
class ChatRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 72;
    static constexpr double kThreshold = 0.28;

    struct State final {
        ChatDto chat;
        bool pinned = false;
        bool open = false;
        bool saved = false;
        qint64 myId = 0;
        // The actions of a swipe to the right and to the left; none cannot be swiped.
        SwipeAction right = SwipeAction::none;
        SwipeAction left = SwipeAction::none;
    };

    ChatRow(Providers &providers, QWidget *parent = nullptr);

    void setState(State state);
    [[nodiscard]] const State &state() const { return _state; }
    [[nodiscard]] qint64 chatId() const { return _state.chat.id; }
    [[nodiscard]] double offset() const { return _offset; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;

    // The actions each side offers for a chat, by the two settings.
    [[nodiscard]] static std::pair<SwipeAction, SwipeAction> sides(const ChatDto &chat, bool saved, SwipeAction right,
                                                                   SwipeAction left);

signals:
    void tapped(qint64 chatId);
    // Where in the window the menu is to open.
    void menuRequested(qint64 chatId, QPoint at);
    void swiped(qint64 chatId, tazu::SwipeAction action);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _setOffset(double offset);
    void _rebuildAvatar();
    void _paintBackground(QPainter &painter, SwipeAction action, bool toRight) const;

    Providers &_providers;
    State _state;
    QPointer<QWidget> _avatar;
    QString _avatarKey;
    Animation *_slide;
    QTimer *_hold;
    QPointF _pressAt;
    double _offset = 0;
    bool _pressed = false;
    bool _dragging = false;
    bool _held = false;
};

} // namespace tazu
