#pragma once

#include "app/ui/kit/icon.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QPainter;

namespace tazu {

class Animation;
class MediaProgress;

// The pieces the attachment views of messages share: photos, inline videos,
// voice notes and round videos.

// A black 45 % circle holding a white ring that shows a value, or turns
// without end while there is none, and an optional white icon of 0.45 × its
// size. Bound to a media download it follows that download's progress,
// turning until the progress is above 0.
class ProgressRing final : public QWidget {
    Q_OBJECT

public:
    ProgressRing(int size, std::optional<double> value, std::optional<Icon> icon, QWidget *parent = nullptr);
    ~ProgressRing() override;

    void setValue(std::optional<double> value);
    void bind(std::shared_ptr<MediaProgress> progress);
    // Without the black circle: the ring alone, over a badge of its own.
    void setShaded(bool on);
    [[nodiscard]] std::optional<double> value() const { return _value; }
    [[nodiscard]] bool spinning() const { return !_value; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _animate();

    std::optional<double> _value;
    std::optional<Icon> _icon;
    std::shared_ptr<MediaProgress> _progress;
    Animation *_spin;
    double _phase = 0;
    bool _shaded = true;
};

// A message thumbnail blurred (σ 6) to cover an area, decoded and blurred
// once; without one, or when it does not decode, black at 25 %.
class ThumbBackground final {
public:
    explicit ThumbBackground(const std::optional<QByteArray> &thumb);

    void paint(QPainter &painter, const QRectF &box) const;
    [[nodiscard]] bool hasPicture() const { return !_blurred.isNull(); }

private:
    QImage _blurred;
};

// White 12 px text on a black 45 % label with round ends, its top left at `at`.
namespace Pill {
void paint(QPainter &painter, QPointF at, const QString &text);
[[nodiscard]] QSizeF size(const QString &text);
} // namespace Pill

// A white icon of `iconSide` in a black circle of `shade` opacity: the play
// and muted marks over videos.
namespace Mark {
void paint(QPainter &painter, const QRectF &circle, const Icon &icon, double iconSide, double shade);
} // namespace Mark

// Calls `onTap` when the left button is pressed and let go over the view;
// other buttons pass on to the list around it (its menu).
class TapCatcher final : public QObject {
    Q_OBJECT

public:
    TapCatcher(QWidget &view, std::function<void()> onTap);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &_view;
    std::function<void()> _onTap;
};

// Whether a view is on screen: at least half its height shown inside the
// viewport of the scrolling list that holds it (never outside one). The
// feed moves its live bodies as it scrolls, so the view's own moves and the
// viewport's resizes are what is watched.
class OnScreen final : public QObject {
    Q_OBJECT

public:
    using Changed = std::function<void(bool visible)>;

    OnScreen(QWidget &view, Changed onChanged);

    [[nodiscard]] bool value() const { return _value; }
    // Checks at once; the view calls it when its state allows playing again.
    void check();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _watch();
    void _checkLater();
    [[nodiscard]] bool _measure() const;

    QWidget &_view;
    Changed _onChanged;
    QPointer<QWidget> _viewport;
    bool _value = false;
    bool _pending = false;
};

} // namespace tazu
