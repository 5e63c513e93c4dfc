#pragma once

#include <QObject>
#include <QSizeF>

#include <chrono>
#include <functional>

class QPainter;

namespace tazu {

class Animation;

// A row dragged to the left towards a reply: past 64 px it is armed (a light
// tick each time it becomes so) and a release there replies; any release
// springs it back from where it stands.
class SwipeToReply final : public QObject {
    Q_OBJECT

public:
    static constexpr double kMaxOffset = 89.6;
    static constexpr double kArm = 64;
    static constexpr std::chrono::milliseconds kBack{180};
    // The indicator: its right edge from the row's, the icon and its ring.
    static constexpr double kIndicatorRight = 14;
    static constexpr double kIcon = 20;
    static constexpr double kPadding = 6;
    static constexpr double kShade = 0.28;

    SwipeToReply(std::function<void()> onReply, std::function<void()> frame, QObject *parent = nullptr);
    ~SwipeToReply() override;

    void start();
    // Moves the row by `dx`; it stays within −89.6..0.
    void update(double dx);
    void end();
    void cancel();

    [[nodiscard]] double offset() const { return _offset; }
    [[nodiscard]] bool armed() const { return _armed; }
    [[nodiscard]] Animation &back() const { return *_back; }
    // The indicator behind the row, then the row moved by the offset.
    void paint(QPainter &painter, QSizeF size, const std::function<void(QPainter &)> &child) const;

private:
    void _release();

    std::function<void()> _onReply;
    std::function<void()> _frame;
    double _offset = 0;
    double _releaseFrom = 0;
    bool _armed = false;
    Animation *_back;
};

} // namespace tazu
