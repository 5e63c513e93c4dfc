#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QTimer;

namespace tazu {

// One frame of the display (about its rate), for what steps with it.
constexpr int kDisplayFrameMs = 16;

// The time and the frames of views that follow a moving value frame by
// frame (a playing video's ring): a monotonic time in milliseconds, and a
// tick per frame while at least one ticker runs. Held still, time moves and
// frames come only when a test steps it.
class FrameClock final : public QObject {
    Q_OBJECT

public:
    explicit FrameClock(QObject *parent = nullptr);
    ~FrameClock() override;

    [[nodiscard]] qint64 now() const;
    // From now on time stands until step() moves it.
    void holdStill();
    // Moves a clock held still on by `ms` and ticks once.
    void step(qint64 ms);

signals:
    void frame();

private:
    friend class FrameTicker;
    void _join();
    void _leave();

    QElapsedTimer _elapsed;
    qint64 _stillAt = 0;
    bool _still = false;
    QTimer *_timer;
    int _running = 0;
};

// Calls `onFrame` on every frame of its clock while it runs.
class FrameTicker final : public QObject {
public:
    FrameTicker(FrameClock &clock, std::function<void()> onFrame, QObject *parent);
    ~FrameTicker() override;

    void start();
    void stop();
    [[nodiscard]] bool isRunning() const { return _running; }

private:
    FrameClock &_clock;
    std::function<void()> _onFrame;
    bool _running = false;
};

} // namespace tazu
