#pragma once

#include <QPointF>
#include <QWidget>

#include <memory>

namespace tazu {

class MessageBubble;
class Providers;
struct LiveSlot;

// The widget a bubble's live slot shows: an attachment, an album cell, a
// sticker, a theme card or a transfer card, made for the slot's box.
[[nodiscard]] std::unique_ptr<QWidget> makeLiveBody(Providers &providers, const MessageBubble &bubble,
                                                    const LiveSlot &slot, QWidget *parent);

// What lies over a bubble's live bodies (the meta line on its pill over a
// picture), as a widget stacked above them: painted under them, the bodies
// would hide it. Lets the pointer through.
class BubbleOverlay final : public QWidget {
public:
    // Follows the bubble the pointer holds, which its owner may make again.
    BubbleOverlay(const std::unique_ptr<MessageBubble> &bubble, QWidget *parent);

    // Covers what the laid-out bubble, its top left at `origin` of the
    // parent, draws over its bodies, and stands above them; hidden when it
    // draws nothing there.
    void place(QPointF origin);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const std::unique_ptr<MessageBubble> &_bubble;
    // The bubble's top left in this widget's coordinates.
    QPointF _origin;
};

} // namespace tazu
