/*
 * Keeps the sideways offset of one row and draws the row with its reply indicator. A drag runs
 * start, then update for each step, then end or cancel; both of these hand over to _release, which
 * animates the offset back to zero. Each change of offset calls _frame, so the owner can repaint.
 */
#include "app/ui/chat/feed/swipe_to_reply.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/widgets/haptics.h"

#include <QPainter>

#include <algorithm>

namespace tazu {

namespace {

constexpr double kFromScale = 0.6;

} // namespace

SwipeToReply::SwipeToReply(std::function<void()> onReply, std::function<void()> frame, QObject *parent)
    : QObject(parent), _onReply(std::move(onReply)), _frame(std::move(frame)), _back(new Animation(this)) {}

SwipeToReply::~SwipeToReply() = default;

void SwipeToReply::start() {
    // Catching a row on its way back stops the animation but keeps the offset, so the drag goes on
    // from there.
    _back->stop();
    _armed = false;
}

void SwipeToReply::update(double dx) {
    // Overshoot is not remembered: from -80 a step of -20 stops at -89.6, and a step of 10 back
    // gives -79.6 at once.
    _offset = std::clamp(_offset + dx, -kMaxOffset, 0.0);
    const bool armed = -_offset >= kArm;
    if (armed && !_armed) {
        Haptics::light();
    }
    _armed = armed;
    _frame();
}

void SwipeToReply::end() {
    if (_armed && _onReply) {
        _onReply();
    }
    _release();
}

void SwipeToReply::cancel() {
    _release();
}

void SwipeToReply::_release() {
    _releaseFrom = _offset;
    _armed = false;
    if (_offset == 0) {
        return;
    }
    _back->start(0, 1, kBack, Curve::easeOut, [this](double v) {
        // Scales the fixed starting offset, not the current one: from -64, v = 0.5 gives -32.
        _offset = _releaseFrom * (1 - v);
        _frame();
    });
}

void SwipeToReply::paint(QPainter &painter, QSizeF size, const std::function<void(QPainter &)> &child) const {
    if (_offset < 0) {
        // At an offset of -32, q is 0.5, so the indicator has half its opacity and a scale of 0.8.
        const double q = std::clamp(-_offset / kArm, 0.0, 1.0);
        const double d = kIcon + 2 * kPadding;
        const QPointF centre(size.width() - kIndicatorRight - d / 2, size.height() / 2);
        const double scale = kFromScale + (1 - kFromScale) * q;
        painter.save();
        painter.setOpacity(painter.opacity() * q);
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, qRound(255 * kShade)));
        painter.drawEllipse(QPointF(0, 0), d / 2, d / 2);
        Glyphs::reply().paint(painter, QRectF(-kIcon / 2, -kIcon / 2, kIcon, kIcon), Qt::white);
        painter.restore();
    }
    painter.save();
    painter.translate(_offset, 0);
    child(painter);
    painter.restore();
}

} // namespace tazu
