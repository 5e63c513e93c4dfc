#pragma once

#include "app/state/chat_thread.h"
#include "app/ui/chat/feed/anchored_layout.h"
#include "app/ui/chat/feed/feed_rows.h"
#include "app/ui/chat/feed/message_motion.h"
#include "app/ui/widgets/bubble/bubble_actions.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <chrono>
#include <memory>
#include <optional>

class QAccessibleInterface;
class QTimer;

namespace tazu {

class Animation;
class FeedDelegate;
class FeedRowState;
class ReactionTint;
class Providers;
class Spinner;
class SwipeGestures;
struct RowMotion;

// Makes the feed's rows readable by screen readers: the feed is a list
// whose items are the rows on screen, each named by its plain text.
QAccessibleInterface *feedAccessibleFactory(const QString &className, QObject *object);

// The scrolling list of one chat's messages, newest at the bottom. It holds
// the chat's thread by its shared pointer, derives its rows once per turn
// of the event loop after the models change, and lays out and keeps state
// only for rows on and near the screen. The page drives it (anchor, to the
// bottom, the jump state) and acts for it through its delegate.
class MessageFeedView final : public QAbstractScrollArea, private BubbleActions {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kToBottom{250};
    // Older history is asked for this far before the top.
    static constexpr double kLoadOlderWithin = 400;
    static constexpr double kJumpBeyond = 600;
    // Rows on either side of the screen that keep their state.
    static constexpr int kKeptAround = 12;

    MessageFeedView(Providers &providers, FeedDelegate &delegate, qint64 chatId, QWidget *parent = nullptr);
    ~MessageFeedView() override;

    // The page's insets (header and composer over the list).
    void setInsets(int top, int bottom);
    // Rebuilds the list around the row with that key, tinting the message with that id.
    void anchorOn(const QString &key, std::optional<qint64> highlightId);
    // The jump button's action.
    void toBottom();
    // A row's reply action (a swipe, for one): hands the message to the
    // composer where the user may post; false where there is none.
    bool reply(const QString &key);
    [[nodiscard]] bool showJump() const { return _showJump; }
    [[nodiscard]] const std::optional<QString> &jumpKey() const { return _jumpKey; }
    [[nodiscard]] std::optional<qint64> highlightId() const { return _highlightId; }

    struct Selection {
        ChatThread::Message message;
        QString text;
    };
    // The one text selection of the feed; the message menu reads it.
    [[nodiscard]] const std::optional<Selection> &selection() const { return _selection; }

    // Derives now rather than at the end of this turn.
    void flush();

    // What tests and the benchmark look at.
    [[nodiscard]] const AnchoredLayout &anchored() const { return _layout; }
    [[nodiscard]] const QList<FeedRow> &rows() const { return _rows; }
    [[nodiscard]] const EntranceRule &entrance() const { return _entrance; }
    // Derives so far: one per turn of the event loop at most.
    [[nodiscard]] int derives() const { return _derives; }
    // Row layouts made so far.
    [[nodiscard]] int layoutsMade() const { return _layoutsMade; }
    [[nodiscard]] qsizetype rowStates() const { return _states.size(); }
    [[nodiscard]] qsizetype liveRows() const;
    [[nodiscard]] bool loaderShown() const;
    // The row's box in viewport coordinates, when it is on screen.
    [[nodiscard]] std::optional<QRectF> rowBox(const QString &key) const;
    [[nodiscard]] FeedRowState *rowState(const QString &key) const;
    // The row's reaction colour changes; null until its chips were shown.
    [[nodiscard]] ReactionTint *reactionTint(const QString &key) const;
    [[nodiscard]] const QHash<QString, UserPublic> &knownUsers() const;
    [[nodiscard]] Animation &scrollAnimation() const { return *_toBottom; }
    // A row's entrance, break-up and swipe, while it has any.
    [[nodiscard]] RowMotion *rowMotion(const QString &key) const;
    [[nodiscard]] SwipeGestures &gestures() const { return *_gestures; }
    // The accessible text of the row at a viewport point.
    [[nodiscard]] QString accessibleTextAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // BubbleActions: what the rows hand back.
    void onItemMenu(const ChatMessage &item, QPoint global) override;
    void onLongPress(const ChatMessage &message, QPoint global) override;
    void onContextTap(const ChatMessage &message, QPoint global, QPoint local) override;
    void onTextSelected(const ChatMessage &message, const std::optional<QString> &text) override;
    void onRetry(const ChatMessage &message) override;
    [[nodiscard]] bool canQuoteTap(const ChatMessage &message) const override;
    void onQuoteTap(const ChatMessage &message) override;
    [[nodiscard]] bool canCallBack(const ChatMessage &message) const override;
    void onCallBack(const ChatMessage &message, bool video) override;
    [[nodiscard]] bool canAuthorTap(const ChatMessage &message) const override;
    void onAuthorTap(const ChatMessage &message, QPoint global) override;
    [[nodiscard]] bool canReact(const ChatMessage &message) const override;
    void onReact(const ChatMessage &message, const QString &emoji) override;
    [[nodiscard]] QString nameOf(qint64 userId) const override;
    void onSticker(const MediaRef &media) override;
    void onMentionTap(const QString &username, QPoint global) override;
    [[nodiscard]] bool isKnownMention(const QString &username) const override;

    void _schedule();
    void _derive();
    // Measures the rows on screen, keeps state near it, places live bodies.
    void _relayout();
    void _syncBar();
    void _setOffset(double offset);
    void _onScroll();
    void _rebuild();
    [[nodiscard]] FeedRowState &_state(int index);
    // Motion on: the chat's animations and the user's motion setting.
    // Every row is made and measured again.
    void _remakeRows();
    [[nodiscard]] bool _motionOn() const;
    void _syncMotion(const FeedRow &row);
    // The room a row takes now: its laid-out height through its motion.
    [[nodiscard]] double _rowHeight(int index);
    // A frame of a row's motion: only that row is measured again.
    void _motionFrame(const QString &key);
    [[nodiscard]] std::optional<MessageVanish::Source> _captureOf(const QString &key);
    void _paintRow(QPainter &painter, FeedRowState &state, const QRectF &clip);
    [[nodiscard]] const FeedRow *_rowOf(const ChatMessage &message) const;
    [[nodiscard]] ChatThread::Message _shared(const ChatMessage &message) const;
    // The row and the point within it under a viewport point.
    [[nodiscard]] std::pair<FeedRowState *, QPointF> _at(QPointF point);
    void _clearSelection();
    void _miniProfile(qint64 userId, QPoint global);
    void _paintEmpty(QPainter &painter) const;

    Providers &_providers;
    FeedDelegate &_delegate;
    qint64 _chatId;
    std::shared_ptr<ChatThread> _thread;
    FeedInput _input;
    QList<FeedRow> _rows;
    bool _hasLoader = false;
    AnchoredLayout _layout;
    QHash<QString, std::shared_ptr<FeedRowState>> _states;
    QHash<QString, std::shared_ptr<RowMotion>> _motion;
    // Made in the body: the viewport sees events while the members are made.
    SwipeGestures *_gestures = nullptr;
    // The reaction chips' running colour changes, by row key: they outlive
    // the row states that a new reaction makes again.
    QHash<QString, std::shared_ptr<ReactionTint>> _tints;
    // Made again after any of the models it reads changed.
    mutable std::optional<QHash<QString, UserPublic>> _known;
    std::optional<QString> _jumpKey;
    std::optional<qint64> _highlightId;
    bool _showJump = false;
    bool _replace = true;
    bool _nearTop = false;
    bool _syncing = false;
    int _layoutsMade = 0;
    int _derives = 0;
    int _insetTop = 0;
    int _insetBottom = 0;
    EntranceRule _entrance;
    std::optional<Selection> _selection;
    // The press in progress.
    QString _pressKey;
    QTimer *_deriveTimer;
    QTimer *_longPress;
    Animation *_toBottom;
    Spinner *_spinner;
    Spinner *_loader;
};

} // namespace tazu
