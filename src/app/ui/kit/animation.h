#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <functional>

class QTimer;
class QVariantAnimation;

namespace tazu {

// The program's motion curves.
enum class Curve {
    // Colour changes and progress: constant speed.
    linear,
    // Things that move within the screen.
    standard,
    // Things that enter the screen.
    decelerate,
    // Things that leave the screen.
    accelerate,
    // The chat's cubic Béziers, evaluated exactly: rows that enter.
    easeOutCubic,
    // Travel that slows to a stop: particles, the spring-back, the jump down.
    easeOut,
    // Heights that close.
    easeInOut,
};

// The curve's value at a time of 0..1; both ends are exact.
[[nodiscard]] double curveAt(Curve curve, double t);

// Tells when the process-wide motion switch changes, so views that loop stop
// and start again with it.
class MotionSwitch final : public QObject {
    Q_OBJECT

signals:
    void changed(bool reduced);
};

// The one way anything in the program moves: a value driven from one number
// to another over a time along a curve, or round and round for progress.
// Under reduced motion every change lands at its end at once and loops stand
// still. Step it in tests through its QVariantAnimation child's
// setCurrentTime.
class Animation final : public QObject {
    Q_OBJECT

public:
    using Step = std::function<void(double value)>;
    using Done = std::function<void()>;

    explicit Animation(QObject *parent);
    ~Animation() override;

    // Calls `step` with values from `from` to `to`, then `done`. A running
    // change is replaced; under reduced motion `step(to)` and `done` run at once.
    void start(double from, double to, std::chrono::milliseconds duration, Curve curve, Step step,
               Done done = {});
    // Calls `step` with 0..1 once per `period`, until stopped; nothing under reduced motion.
    void loop(std::chrono::milliseconds period, Step step);
    // A loop whose owner only redraws once `shown(t)` moved by `resolution`:
    // it wakes at those moments instead of with every frame of the display.
    void loopInSteps(std::chrono::milliseconds period, std::function<double(double t)> shown, double resolution,
                     Step step);
    // A loop while `on`, stopped otherwise; a loop already running goes on undisturbed.
    void loopWhile(bool on, std::chrono::milliseconds period, Step step);
    // Leaves the value where it is; `done` is not called.
    void stop();

    [[nodiscard]] bool isRunning() const;
    // The latest value given to `step`.
    [[nodiscard]] double value() const { return _value; }

    // Holds every animation owned under `owner` where it stands, also those
    // started there later, until it is lifted again.
    static void setPausedUnder(QObject &owner, bool paused);

    // The process-wide switch: the user's "less motion" or the desktop's.
    static void setReducedMotion(bool on);
    [[nodiscard]] static bool reducedMotion();
    [[nodiscard]] static MotionSwitch &motionSwitch();

private:
    // Pauses or resumes with the hold of an owner.
    void _followHold();
    // The stepped loop: its time now, the next step's time, and waking then.
    [[nodiscard]] qint64 _steppedNowMs() const;
    void _stepAndSleep();
    void _stopSteps();

    QVariantAnimation *_animation;
    Step _step;
    Done _done;
    double _value = 0;
    // A stepped loop drives the animation's time itself, woken by this timer.
    QTimer *_wake = nullptr;
    std::function<double(double)> _shown;
    double _resolution = 0;
    QElapsedTimer _clock;
    // Its time when the clock started, and where it stood when held (-1 while it runs).
    qint64 _baseMs = 0;
    qint64 _heldAtMs = -1;
};

} // namespace tazu
