#pragma once

#include <QCoroTask>
#include <QWidget>

#include <chrono>

class QTimer;

namespace tazu {

class Appearance;
class AppLock;
class Button;
class TazuClient;
class TextField;
class TextLabel;

// The page over a locked program: the code field with the countdown of a
// running wait, and the way out for a forgotten code, which signs out.
class LockScreen final : public QWidget {
    Q_OBJECT

public:
    struct Timings {
        // How often the countdown of a wait moves.
        std::chrono::milliseconds tick;
    };
    static constexpr Timings kTimings{std::chrono::milliseconds(1000)};

    LockScreen(AppLock &lock, TazuClient &client, const Appearance *appearance, Timings timings = kTimings,
               QWidget *parent = nullptr);

    // "N с" below a minute, else the minutes rounded up: "N мин".
    [[nodiscard]] static QString waitText(std::chrono::milliseconds left);

    [[nodiscard]] TextField *field() const { return _field; }
    [[nodiscard]] Button *openButton() const { return _open; }
    [[nodiscard]] TextLabel *waitLine() const { return _wait; }
    [[nodiscard]] Button *forgotButton() const { return _forgot; }
    [[nodiscard]] bool busy() const { return _busy; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Tab goes round the page's controls, never out of it.
    bool focusNextPrevChild(bool next) override;

private:
    void _sync();
    void _tick();
    void _focusField();
    QCoro::Task<void> _try();
    QCoro::Task<void> _forget();

    AppLock &_lock;
    TazuClient &_client;
    TextField *_field;
    TextLabel *_wait;
    Button *_open;
    Button *_forgot;
    QTimer *_timer;
    bool _busy = false;
    // A wait was running at the last tick.
    bool _waited = false;
};

} // namespace tazu
