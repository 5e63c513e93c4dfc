#pragma once

#include "app/ui/chat/feed/feed_rows.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace tazu {

class Avatar;
class BubbleActions;
class BubbleOverlay;
class MessageBubble;
class Providers;
struct BubbleLook;

// One row of the feed as it is drawn: its day chip, its chip or bubble,
// the avatar column and the lines layout's name. Made for rows on and near
// the screen only; the live bodies (pictures, stickers, avatars) exist only
// while the row is on screen.
class FeedRowState final {
public:
    // What every row of one derive shares.
    struct Frame {
        const FeedInput *input = nullptr;
        BubbleActions *actions = nullptr;
        double maxWidth = 0;
        // Group chat, bubbles, avatars on: the 34 px column beside others' bubbles.
        bool avatarColumn = false;
        bool lines = false;
        QRgb primary = 0;
        QRgb bubbleIn = 0;
        // A deleted row is drawn while it breaks up; without motion it is gone at once.
        bool motion = false;
    };
    // What a point of the row hits, beside the bubble.
    enum class Hit { none, bubble, avatar, name, chip };

    FeedRowState(const FeedRow &row, const Frame &frame, const BubbleLook &look);
    ~FeedRowState();
    FeedRowState(const FeedRowState &) = delete;
    FeedRowState &operator=(const FeedRowState &) = delete;

    [[nodiscard]] const FeedRow &row() const { return _row; }
    // What the row showed when it was made.
    [[nodiscard]] size_t signature() const { return _signature; }
    [[nodiscard]] MessageBubble *bubble() const { return _bubble.get(); }
    // Lays the row out for `width` unless it already is; its height.
    double layout(double width);
    [[nodiscard]] double width() const { return _width; }
    // The bubble's top left within the row.
    [[nodiscard]] QPointF bubbleOrigin() const { return _bubbleAt; }
    void paint(QPainter &painter, const QRectF &clip) const;
    [[nodiscard]] Hit hit(QPointF point) const;
    // A tap on the service chip; true when it had one.
    bool tapChip(QPointF point) const;

    // Makes or drops the live bodies; (`left`, `top`) is the row's top left in `parent`.
    void showLive(Providers &providers, QWidget *parent, double left, double top);
    // True when the row had grown with a round video and is back at its
    // made size: the feed measures it again.
    bool dropLive();
    // The row left the screen: drops its live bodies as dropLive does, except
    // while a round video in it plays with sound, which goes on out of sight.
    bool leaveScreen();
    [[nodiscard]] bool playsSound() const;
    // Called when a live body changed the row's height (a round video grows).
    void setResized(std::function<void()> resized) { _resized = std::move(resized); }
    [[nodiscard]] bool live() const { return _live; }
    [[nodiscard]] const std::vector<std::unique_ptr<QWidget>> &liveBodies() const { return _bodies; }

private:
    void _followSide(QWidget *body);

    FeedRow _row;
    size_t _signature;
    Frame _frame;
    std::unique_ptr<MessageBubble> _bubble;
    double _width = -1;
    double _height = 0;
    double _dayHeight = 0;
    QPointF _bubbleAt;
    QRectF _avatar;
    QRectF _name;
    bool _live = false;
    // Live bodies kept, hidden, for a round video that plays with sound out of sight.
    bool _heardOutOfSight = false;
    std::function<void()> _resized;
    std::vector<std::unique_ptr<QWidget>> _bodies;
    // The last of the bodies, over the others, when the bubble draws over its pictures.
    BubbleOverlay *_overlay = nullptr;
};

} // namespace tazu
