/*
 * Paints the row that stands in for the text input during a recording and places the button that
 * discards a locked one. It keeps no recording state: phase, time and slide distance are read from
 * the session when syncing and painting, and the session's changed signal triggers both. The
 * pulsing dot runs apart from that, as a fade that restarts itself in the opposite direction from
 * its finish callback, begun when the bar is shown and stopped when it is hidden. One helper
 * computes where the room after the time begins, so the button and the painted hint share the same
 * left edge.
 */
#include "app/ui/chat/composer/composer_media.h"

#include "app/data/media_format.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/tabular_digits.h"
#include "app/ui/kit/theme_manager.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

namespace tazu {

namespace {

const QString kStartingVoice = QStringLiteral("Включаю микрофон…");
const QString kStartingCircle = QStringLiteral("Включаю камеру…");
const QString kSlideToCancel = QStringLiteral("Влево — отмена");
const QString kCancel = QStringLiteral("Отмена");

constexpr int kHeight = 56;
constexpr double kLead = 12;
constexpr double kDot = 12;
constexpr QRgb kDotColour = 0xFFE53935;
constexpr double kDotLow = 0.25;
constexpr std::chrono::milliseconds kDotFade{700};
constexpr double kAfterDot = 10;
constexpr int kBarTimePx = 17;
constexpr double kAfterTime = 8;
constexpr int kHintPx = 15;
constexpr double kChevron = 18;
// The slide hint follows the finger at this share and fades by it.
constexpr double kFollow = 0.6;
// Share of the cancel distance past which the hint takes the error colour: 0.7 of kCancelSlide's
// 110 is a slide of 77.
constexpr double kWarnAt = 0.7;
constexpr double kFadeEdge = 24;

} // namespace

RecordingBar::RecordingBar(RecordSession &session, QWidget *parent)
    : QWidget(parent), _session(session), _fader(new Animation(this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *cancel = new Button(Button::Kind::text, kCancel, this);
    cancel->setDanger(true);
    cancel->setFocusPolicy(Qt::NoFocus);
    connect(cancel, &Button::clicked, this, [this] { _session.cancel(); });
    _cancel = cancel;
    connect(&session, &RecordSession::changed, this, &RecordingBar::_sync);
    // The session may already be past idle, and changed only reports later steps.
    _sync();
}

QWidget &RecordingBar::cancelButton() const {
    return *_cancel;
}

// Recentres the button on each change, because the time's text can widen. With a width of 400 and
// a time 40 wide, the room starts at 34 + 40 + 8 = 82 and its centre is 241, so a button 80 wide
// starts at 201.
void RecordingBar::_sync() {
    const bool locked = _session.phase() == RecPhase::locked;
    _cancel->setVisible(locked);
    if (locked) {
        const QSize size = _cancel->sizeHint();
        const double left = _restLeft();
        const double centre = left + (width() - left) / 2;
        _cancel->setGeometry(int(centre - size.width() / 2.0), (height() - size.height()) / 2, size.width(),
                             size.height());
    }
    update();
}

// Must measure with the same font and text as paintEvent draws, or the hint would run into the
// time.
double RecordingBar::_restLeft() const {
    const QString time = formatDuration(double(_session.elapsed().count()) / 1000.0);
    return kLead + kDot + kAfterDot + TabularDigits::width(QFontMetricsF(kit::font(kBarTimePx, QFont::Medium)), time) +
           kAfterTime;
}

void RecordingBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _sync();
    _fade(false);
}

void RecordingBar::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    _fader->stop();
    // The next showing starts its fade from full, so the dot must not keep a half-faded value.
    _dot = 1;
}

// Runs one half of the pulse, 700 ms down or up; the finish callback starts the other half, so a
// full cycle takes 1400 ms.
void RecordingBar::_fade(bool up) {
    if (Animation::reducedMotion()) {
        // Without motion the dot stands still, fully lit.
        _dot = 1;
        update();
        return;
    }
    // 1 → 0.25 → 1 … for as long as the bar shows.
    _fader->start(
        up ? kDotLow : 1.0, up ? 1.0 : kDotLow, kDotFade, Curve::linear,
        [this](double v) {
            _dot = v;
            // Only the 25 leftmost pixels are repainted: the dot ends at 24, and one more covers
            // its smoothed edge.
            update(QRect(0, 0, int(kLead + kDot + 1), height()));
        },
        [this, up] {
            if (isVisible()) {
                _fade(!up);
            }
        });
}

void RecordingBar::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;

    QColor dot = QColor::fromRgba(kDotColour);
    dot.setAlphaF(float(_dot));
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    painter.drawEllipse(QPointF(kLead + kDot / 2, middle), kDot / 2, kDot / 2);

    const QColor muted = kit::colour(theme.scheme.onSurfaceVariant);
    const QFont timeFont = kit::font(kBarTimePx, QFont::Medium);
    const QFontMetricsF timeMetrics(timeFont);
    const QString time = formatDuration(double(_session.elapsed().count()) / 1000.0);
    painter.setFont(timeFont);
    painter.setPen(kit::colour(theme.scheme.onSurface));
    const double timeLeft = kLead + kDot + kAfterDot;
    // The point is a baseline. With an ascent of 16 and a descent of 4 it lies 6 below the middle,
    // which leaves 10 of the text on either side.
    TabularDigits::paint(painter, QPointF(timeLeft, middle + (timeMetrics.ascent() - timeMetrics.descent()) / 2),
                         time);
    const double restLeft = _restLeft();
    const QRectF rest(restLeft, 0, std::max(0.0, width() - restLeft), height());

    const QFont hintFont = kit::font(kHintPx);
    const QFontMetricsF hintMetrics(hintFont);
    painter.setFont(hintFont);
    switch (_session.phase()) {
    case RecPhase::starting:
        painter.setPen(muted);
        painter.drawText(rest, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         _session.mode() == RecMode::voice ? kStartingVoice : kStartingCircle);
        break;
    case RecPhase::recording: {
        const double progress = _session.cancelProgress();
        const QColor tone = progress > kWarnAt ? kit::colour(theme.scheme.error) : muted;
        const double textWidth = hintMetrics.horizontalAdvance(kSlideToCancel);
        const double whole = kChevron + 4 + textWidth;
        // dx is zero or negative, so the hint moves left with the finger: dx = -50 shifts it by
        // 30.
        const double left = rest.center().x() - whole / 2 - kFollow * -_session.dx();
        // Drawn into a layer so that a hint wider than its room fades out at the edge.
        QImage layer(rest.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        // The image is sized in device pixels; with the ratio set, the painter below can use
        // logical units and still draw sharply.
        layer.setDevicePixelRatio(devicePixelRatioF());
        // A new QImage holds uninitialised pixels.
        layer.fill(Qt::transparent);
        {
            QPainter inner(&layer);
            inner.setRenderHint(QPainter::Antialiasing);
            const double x = left - rest.left();
            inner.save();
            // Mirrors the right-pointing glyph: the origin goes to its right edge, then x runs
            // leftwards, so it fills x to x + 18.
            inner.translate(x + kChevron, middle - kChevron / 2);
            inner.scale(-1, 1);
            Glyphs::chevronRight().paint(inner, QRectF(0, 0, kChevron, kChevron), tone);
            inner.restore();
            inner.setFont(hintFont);
            inner.setPen(tone);
            inner.drawText(QRectF(x + kChevron + 4, 0, textWidth + 1, height()),
                           Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, kSlideToCancel);
            if (whole > rest.width()) {
                // Keeps the layer's pixels in proportion to the gradient's alpha: in a room 100
                // wide they stay whole up to 76 and vanish at 100.
                inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                QLinearGradient edge(rest.width() - kFadeEdge, 0, rest.width(), 0);
                edge.setColorAt(0, Qt::black);
                edge.setColorAt(1, Qt::transparent);
                inner.fillRect(QRectF(0, 0, rest.width(), rest.height()), edge);
            }
        }
        // Half of the cancel slide gives 1 - 0.6 * 0.5 = 0.7; the full slide leaves 0.4.
        painter.setOpacity(1 - kFollow * progress);
        painter.drawImage(rest.topLeft(), layer);
        painter.setOpacity(1);
        break;
    }
    case RecPhase::locked:
    case RecPhase::idle:
        break;
    }
}

} // namespace tazu
