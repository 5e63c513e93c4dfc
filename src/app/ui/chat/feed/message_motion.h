#pragma once

#include "app/ui/chat/feed/dust.h"

#include <QObject>
#include <QPixmap>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <optional>

class QPainter;

namespace tazu {

class Animation;

// A row's entrance: its slot opens from nothing to its full height while
// the row slides up, grows from 90 % about its bottom corner on its side
// and fades in.
class MessageAppear final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{320};
    static constexpr double kSlide = 26;
    static constexpr double kFromScale = 0.9;

    // Called on every frame; `fromRight` anchors the growth on the right.
    MessageAppear(bool animate, bool fromRight, std::function<void()> frame, QObject *parent = nullptr);
    ~MessageAppear() override;

    [[nodiscard]] bool running() const;
    // The room the row takes, out of its full height.
    [[nodiscard]] double slot(double height) const;
    // Paints the row (by `child`, at its full size) into its slot.
    void paint(QPainter &painter, QSizeF size, const std::function<void(QPainter &)> &child) const;
    [[nodiscard]] Animation &animation() const { return *_c; }

private:
    bool _fromRight;
    Animation *_c;
};

// A deleted row breaking into dust: the row is captured once after its first
// paint, then its particles drift off left to right over 700 ms while its
// height closes. A row that cannot be captured fades at full height.
class MessageVanish final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{700};
    // A capture above this many device pixels (64 MiB) is not made.
    static constexpr qint64 kMaxCapturePixels = 16LL * 1024 * 1024;
    static constexpr double kHold = 0.45;

    // What the capture draws: the row's size, the screen's pixel ratio and
    // its painting (false on a render error). None when the row is not shown.
    struct Source {
        QSizeF size;
        double devicePixelRatio = 1;
        std::function<bool(QPainter &)> paint;
    };
    using Capture = std::function<std::optional<Source>()>;

    MessageVanish(Capture capture, std::function<void()> frame, QObject *parent = nullptr);
    ~MessageVanish() override;

    // The row was painted: the capture runs once, at the next turn.
    void painted();
    [[nodiscard]] bool started() const { return _started; }
    [[nodiscard]] bool captured() const { return !_image.isNull(); }
    [[nodiscard]] double pixelRatio() const { return _ratio; }
    [[nodiscard]] const QPixmap &image() const { return _image; }
    [[nodiscard]] const std::optional<Dust> &dust() const { return _dust; }
    [[nodiscard]] double height(double fullHeight) const;
    void paint(QPainter &painter, const std::function<void(QPainter &)> &child) const;
    [[nodiscard]] Animation &animation() const { return *_c; }

private:
    void _capture();
    void _start();

    Capture _source;
    std::function<void()> _frame;
    Animation *_c;
    bool _scheduled = false;
    bool _started = false;
    double _ratio = 1;
    QPixmap _image;
    QSizeF _size;
    std::optional<Dust> _dust;
};

} // namespace tazu
