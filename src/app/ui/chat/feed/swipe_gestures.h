#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QEvent;
class QTimer;

namespace tazu {

class SwipeToReply;

// Turns touch, stylus and trackpad drags over the feed into a row's swipe
// when they go more sideways than up or down, and into scrolling
// otherwise. The mouse is left alone, so it keeps selecting text. A drag
// whose end never comes still ends: a scroll that falls silent for 150 ms
// is over.
class SwipeGestures final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSilence{150};
    // Movement before the direction is decided.
    static constexpr double kSlop = 8;

    // Runs `fire` once after a time unless disarmed first; tests step it by hand.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void arm(std::chrono::milliseconds after, std::function<void()> fire) = 0;
        virtual void disarm() = 0;
    };

    // The row key at a viewport point; the swipe of a row key (null when it
    // has no reply action or is gone); the feed scrolled by a content move.
    using Target = std::function<QString(QPointF)>;
    using Lookup = std::function<SwipeToReply *(const QString &)>;
    using Scroll = std::function<void(double dy)>;

    SwipeGestures(Target target, Lookup lookup, Scroll scroll, QObject *parent = nullptr);
    ~SwipeGestures() override;

    void setTimer(std::unique_ptr<Timer> timer);
    // True when the event was taken.
    bool handle(QEvent *event);
    [[nodiscard]] bool active() const { return _active; }

private:
    enum class Claim { none, row, scroll, nothing };

    void _begin(QPointF point);
    // False when the feed should scroll by it itself.
    bool _move(QPointF delta, bool scrollHere);
    void _finish(bool ended);
    [[nodiscard]] SwipeToReply *_swipe() const;
    bool _wheel(QEvent *event);

    Target _target;
    Lookup _lookup;
    Scroll _scroll;
    std::unique_ptr<Timer> _timer;
    bool _active = false;
    Claim _claim = Claim::none;
    QString _key;
    QPointF _last;
    QPointF _total;
};

} // namespace tazu
