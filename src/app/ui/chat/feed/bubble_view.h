#pragma once

#include <QEvent>
#include <QWidget>

#include <memory>
#include <vector>

class QMouseEvent;
class QTimer;

namespace tazu {

class BubbleActions;
class BubbleOverlay;
struct BubbleLook;
class MessageBubble;
class Providers;
struct BubbleFields;

// One message row as a widget: the painted bubble with its live bodies as
// children, and the pointer passed on to the bubble's gestures, children's
// presses included. The feed draws many rows itself; this serves single
// rows (previews, the gallery).
class BubbleView final : public QWidget {
public:
    BubbleView(Providers &providers, const BubbleFields &fields, BubbleActions &actions, QWidget *parent = nullptr);
    ~BubbleView() override;

    [[nodiscard]] MessageBubble &bubble() const { return *_bubble; }
    // The live bodies, in the order of the layout's slots.
    [[nodiscard]] const std::vector<std::unique_ptr<QWidget>> &liveBodies() const { return _live; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void _place();
    // Builds the bubble again in the colours now in force, when they changed.
    void _follow(const BubbleLook &look);
    // Pointer input at `point` of this widget; true when the bubble took it.
    bool _pointer(QEvent::Type type, QPointF point, QPoint global, Qt::MouseButton button);

    [[nodiscard]] bool _passedOn(const QMouseEvent &event) const;

    // The last event seen on its way to a live body.
    struct Seen {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPointF global;
    };

    Providers &_providers;
    BubbleActions &_actions;
    Seen _filtered;
    std::unique_ptr<MessageBubble> _bubble;
    std::vector<std::unique_ptr<QWidget>> _live;
    BubbleOverlay *_overlay;
    QTimer *_longPress;
};

} // namespace tazu
