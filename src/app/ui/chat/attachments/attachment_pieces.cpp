/*
 * Building blocks for showing media in messages: a progress ring, a blurred backdrop, painted
 * labels and marks, and two event filters that add taps and visibility tracking to a view. The
 * ring turns only while it is visible and has no value. The filters are children of the view they
 * watch and so go away with it. Visibility is measured after a short delay, so that a burst of
 * moves leads to one check, and the callback hears only changes.
 */
#include "app/ui/chat/attachments/attachment_pieces.h"

#include "app/media/media_progress.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/blur.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr double kShade = 0.45;
constexpr double kEmptyShade = 0.25;
constexpr double kRingStroke = 2.5;
constexpr double kIconShare = 0.45;
constexpr double kThumbSigma = 6;
// Blurred thumbnails kept for views made again.
constexpr int kThumbsKept = 256;
constexpr int kAttachmentPillPx = 12;
constexpr double kPillPadX = 8;
constexpr double kPillPadY = 3;
// The turning arc's length, in degrees.
constexpr double kSpinArc = 100;

} // namespace

// The animation is created but not started here; showEvent() starts it if there is still no value.
ProgressRing::ProgressRing(int size, std::optional<double> value, std::optional<Icon> icon, QWidget *parent)
    : QWidget(parent), _value(value), _icon(std::move(icon)), _spin(new Animation(this)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ProgressRing::~ProgressRing() = default;

void ProgressRing::setValue(std::optional<double> value) {
    if (value) {
        // Clamped before the comparison, so a value of 1.2 after 1.0 changes nothing and causes no
        // repaint.
        value = std::clamp(*value, 0.0, 1.0);
    }
    if (_value == value) {
        return;
    }
    _value = value;
    _animate();
    update();
}

// Follows a new source of progress and lets go of the old one, whose signals would otherwise still
// move the ring. `progress` must not be null: its value is read at once, so the ring is right
// before the first signal.
void ProgressRing::bind(std::shared_ptr<MediaProgress> progress) {
    if (_progress) {
        disconnect(_progress.get(), nullptr, this, nullptr);
    }
    _progress = std::move(progress);
    const auto follow = [this] {
        const double v = _progress->value();
        setValue(v > 0 ? std::optional<double>(v) : std::nullopt);
    };
    connect(_progress.get(), &MediaProgress::changed, this, follow);
    follow();
}

void ProgressRing::setShaded(bool on) {
    _shaded = on;
    update();
}

void ProgressRing::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _animate();
}

void ProgressRing::hideEvent(QHideEvent *event) {
    // A hidden ring needs no repaints, so the turning stops; showEvent() takes it up again.
    _spin->stop();
    QWidget::hideEvent(event);
}

void ProgressRing::_animate() {
    if (_value || !isVisible()) {
        _spin->stop();
        return;
    }
    // A running loop is left alone, so that repeated calls do not start the turn over.
    if (!_spin->isRunning()) {
        _spin->loop(kit::kSpinnerPeriod, [this](double phase) {
            _phase = phase;
            update();
        });
    }
}

void ProgressRing::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (_shaded) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, qRound(255 * kShade)));
        painter.drawEllipse(box);
    }
    QPen pen(Qt::white, kRingStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half the stroke is added because the pen draws to both sides of the line. A 50 pixel ring is
    // inset by 6 + 1.25 = 7.25.
    const double inset = box.width() * 0.12 + kRingStroke / 2;
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    if (_value) {
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting
        // at 90 and going negative fills clockwise from the top: 0.25 gives -1440, a quarter turn.
        painter.drawArc(ring, 90 * 16, -qRound(360 * 16 * *_value));
    } else {
        // The start moves clockwise with the phase: at 0.25 it is 90 - 90 = 0 degrees, three
        // o'clock.
        painter.drawArc(ring, qRound((90 - 360 * _phase) * 16), -qRound(kSpinArc * 16));
    }
    if (_icon) {
        const double side = box.width() * kIconShare;
        _icon->paint(painter, QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), Qt::white);
    }
}

ThumbBackground::ThumbBackground(const std::optional<QByteArray> &thumb) {
    if (!thumb || thumb->isEmpty()) {
        return;
    }
    // Views are made again with their bubbles: each thumbnail is blurred once.
    static QCache<QByteArray, QImage> done(kThumbsKept);
    // The cache is keyed by the thumbnail's bytes and shared by all backgrounds. It owns its
    // images and may drop them on a later insert, so the image is copied out rather than pointed
    // to; QImage shares its pixels, which makes that cheap.
    if (const QImage *kept = done.object(*thumb)) {
        _blurred = *kept;
        return;
    }
    const QImage image = QImage::fromData(*thumb);
    if (!image.isNull()) {
        _blurred = blurred(image, kThumbSigma);
        done.insert(*thumb, new QImage(_blurred));
    }
}

void ThumbBackground::paint(QPainter &painter, const QRectF &box) const {
    if (_blurred.isNull()) {
        painter.fillRect(box, QColor(0, 0, 0, qRound(255 * kEmptyShade)));
        return;
    }
    // Cover: the picture's centre part that has the box's ratio.
    const QSizeF source = _blurred.size();
    // The larger ratio wins, so the box is filled both ways. A 40 × 30 picture in a 200 × 200 box
    // is scaled by 6.67, which leaves a 30 × 30 part starting 5 from the left.
    const double scale = std::max(box.width() / source.width(), box.height() / source.height());
    const QSizeF part(box.width() / scale, box.height() / scale);
    const QRectF from(QPointF((source.width() - part.width()) / 2, (source.height() - part.height()) / 2), part);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, _blurred, from);
    painter.restore();
}

namespace Pill {

namespace {
QFont pillFont() { return kit::font(kAttachmentPillPx, QFont::Normal); }
} // namespace

// paint() takes its box from here too, so a caller that places a label by this size gets exactly
// the area painted.
QSizeF size(const QString &text) {
    const QFontMetricsF metrics(pillFont());
    return {metrics.horizontalAdvance(text) + 2 * kPillPadX, metrics.height() + 2 * kPillPadY};
}

void paint(QPainter &painter, QPointF at, const QString &text) {
    const QRectF box(at, size(text));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * kShade)));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(pillFont());
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace Pill

namespace Mark {

void paint(QPainter &painter, const QRectF &circle, const Icon &icon, double iconSide, double shade) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * shade)));
    painter.drawEllipse(circle);
    const QRectF iconBox(circle.center() - QPointF(iconSide / 2, iconSide / 2), QSizeF(iconSide, iconSide));
    icon.paint(painter, iconBox, Qt::white);
    painter.restore();
}

} // namespace Mark

TapCatcher::TapCatcher(QWidget &view, std::function<void()> onTap)
    : QObject(&view), _view(view), _onTap(std::move(onTap)) {
    _view.setCursor(Qt::PointingHandCursor);
    _view.installEventFilter(this);
}

bool TapCatcher::eventFilter(QObject *watched, QEvent *event) {
    if (watched != &_view ||
        (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)) {
        return QObject::eventFilter(watched, event);
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton) {
        // Not consumed, so the event goes on to the view as usual.
        return false;
    }
    // A left release outside the view is swallowed without a tap, so dragging off the view cancels
    // it.
    if (event->type() == QEvent::MouseButtonRelease && _view.rect().contains(mouse->position().toPoint())) {
        _onTap();
    }
    return true;
}

OnScreen::OnScreen(QWidget &view, Changed onChanged) : QObject(&view), _view(view), _onChanged(std::move(onChanged)) {
    _view.installEventFilter(this);
    _watch();
}

void OnScreen::_watch() {
    QWidget *viewport = nullptr;
    // Climbs to the nearest ancestor that is the viewport of a scroll area; with nested areas the
    // inner one counts. Without one the viewport stays null and the view never counts as visible.
    for (QWidget *up = _view.parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(up->parentWidget()); area && area->viewport() == up) {
            viewport = up;
            break;
        }
    }
    // The filter moves only when the viewport differs. The old one is held by a QPointer, as it
    // may have been destroyed before the view got its new parent.
    if (viewport != _viewport) {
        if (_viewport) {
            _viewport->removeEventFilter(this);
        }
        _viewport = viewport;
        if (_viewport) {
            _viewport->installEventFilter(this);
        }
    }
    _checkLater();
}

void OnScreen::_checkLater() {
    // Further events before the timer fires are covered by the check already waiting.
    if (_pending) {
        return;
    }
    _pending = true;
    // After the next frame: the feed places its bodies before it paints.
    QTimer::singleShot(0, this, [this] {
        _pending = false;
        check();
    });
}

bool OnScreen::_measure() const {
    if (!_viewport || !_view.isVisible() || _view.height() <= 0) {
        return false;
    }
    // mapTo() needs an ancestor of the view, which is what _watch() looks for.
    const QRect mine(_view.mapTo(_viewport.data(), QPoint(0, 0)), _view.size());
    const QRect overlap = mine.intersected(_viewport->rect());
    // Doubling avoids the rounding of a halved height: a view 301 high needs 151 rows shown, since
    // 150 × 2 is less than 301.
    return overlap.width() > 0 && overlap.height() * 2 >= _view.height();
}

void OnScreen::check() {
    const bool now = _measure();
    if (now != _value) {
        // Stored before the callback runs, so a check() made from inside it does not report the
        // same change again.
        _value = now;
        _onChanged(now);
    }
}

bool OnScreen::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // Only the view's own change of parent calls for a new search; the other events matter
        // from the view and the viewport alike.
        if (watched == &_view) {
            _watch();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        _checkLater();
        break;
    default:
        break;
    }
    // The events are only observed and still reach their widgets.
    return QObject::eventFilter(watched, event);
}

} // namespace tazu
