/*
 * Draws an animated frame around a round or rounded avatar from vector shapes. paint() works out
 * the avatar's side from the canvas width, packs its place and the angle of the turn into a
 * Geometry, and hands that to the one function for the frame's kind. Those functions measure in
 * shares of the side, so a frame scales with its canvas, and they keep no state: the moment alone
 * decides the picture. Angles are radians on a canvas whose y grows downwards, so they run
 * clockwise and -kPi / 2 is the top. Pen, brush and transform changes they leave behind are undone
 * by paint().
 */
#include "app/ui/widgets/pictures/avatar_frame_painter.h"

#include "app/ui/widgets/blur.h"
#include "app/ui/widgets/pictures/profile_shapes.h"

#include <QConicalGradient>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace tazu {

namespace {

constexpr double kPi = std::numbers::pi;
// The rounded avatar's corner, as a share of its side.
constexpr double kCornerShare = 0.3;
// From this blur (in device pixels) on, a glow is worked at half resolution.
constexpr double kHalfResolutionSigma = 4;

// The colour literals carry no alpha byte; fromRgb ignores that byte and gives an opaque colour,
// so transparency comes from `alpha` alone.
QColor rgb(QRgb value, double alpha = 1) {
    QColor colour = QColor::fromRgb(value);
    colour.setAlphaF(float(alpha));
    return colour;
}

// Moves each channel the given share of its way to 1: 0.2 with a share of 0.55 becomes 0.2 + 0.8 ×
// 0.55 = 0.64. The result is opaque whatever the alpha of `c`.
QColor towardWhite(const QColor &c, double share) {
    return QColor::fromRgbF(float(c.redF() + (1 - c.redF()) * share), float(c.greenF() + (1 - c.greenF()) * share),
                            float(c.blueF() + (1 - c.blueF()) * share));
}

// Where the avatar sits on the canvas, and the moment of the turn.
struct Geometry {
    // s is the avatar's side, r half of it and c its centre; a is the turn's angle, from 0 to 2 ×
    // kPi.
    double s;
    double r;
    QPointF c;
    QRectF avatar;
    double a;
    bool rounded;

    // The point at `angle` (clockwise on screen from the positive x axis) and `distance` from the centre.
    [[nodiscard]] QPointF at(double angle, double distance) const {
        return c + QPointF(distance * std::cos(angle), distance * std::sin(angle));
    }
    [[nodiscard]] QPointF outward(double angle) const { return {std::cos(angle), std::sin(angle)}; }
    [[nodiscard]] QPointF sideways(double angle) const { return {-std::sin(angle), std::cos(angle)}; }

    // The outline `w` outside the avatar's edge, following its shape.
    [[nodiscard]] QPainterPath ring(double w) const {
        QPainterPath path;
        if (rounded) {
            // The corner grows with the outline, which keeps the gap to the avatar even round the
            // bend: for a side of 100 and w of 5 the radius is 30 + 5 = 35.
            const double corner = kCornerShare * s + w;
            path.addRoundedRect(avatar.adjusted(-w, -w, w, w), corner, corner);
        } else {
            circle(path, r + w);
        }
        return path;
    }
    [[nodiscard]] QPainterPath circle(double radius) const {
        QPainterPath path;
        circle(path, radius);
        return path;
    }
    void circle(QPainterPath &path, double radius) const { path.addEllipse(c, radius, radius); }

    // A sweep round the centre from angle 0 clockwise, its colours evenly
    // spaced, turned clockwise by `rotation`. Qt's sweep runs the other way.
    [[nodiscard]] QConicalGradient sweep(std::initializer_list<QRgb> colours, double rotation) const {
        // Qt measures this angle in degrees and counter-clockwise, hence the minus here and the
        // stops laid from 1 down to 0. Both ends lie on the same ray, so the first and last
        // colours must match or a seam shows there. At least two colours are needed, as the
        // spacing divides by their number less one.
        QConicalGradient gradient(c, -rotation * 180 / kPi);
        const double last = double(colours.size() - 1);
        double i = 0;
        for (const QRgb colour : colours) {
            gradient.setColorAt(1 - i / last, rgb(colour));
            ++i;
        }
        return gradient;
    }
};

// The stroke is centred on the path: a ring at 0.05 with a width of 0.07 covers 0.015 to 0.085 of
// the side outside the avatar.
void strokeRing(QPainter &painter, const QPainterPath &path, const QBrush &brush, double width) {
    painter.strokePath(path, QPen(brush, width));
}

// Strokes `path` into an offscreen picture as large as the glow's reach
// within what the painter can show, blurs it and lays it down. The glow
// may spread past the canvas (see AvatarFramePainter::reach).
void paintGlow(QPainter &painter, const QPainterPath &path, const QPen &pen, double sigma) {
    const QPaintDevice *device = painter.device();
    const QTransform world = painter.worldTransform();
    // Beyond three sigma a Gaussian blur has practically faded out, so this margin keeps the glow
    // from ending in a visible edge.
    const double spread = 3 * sigma + pen.widthF();
    QRectF area = path.boundingRect().adjusted(-spread, -spread, spread, spread) &
                  world.inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    if (painter.hasClipping()) {
        area &= painter.clipBoundingRect();
    }
    // The determinant is the factor by which areas grow, so its root is the scale of lengths, and
    // a rotation leaves it alone. A painter scaled by 2 has a determinant of 4 and gives 2.
    const double onScreen = device->devicePixelRatioF() * std::sqrt(std::abs(world.determinant()));
    // A wide glow has no fine detail: it is drawn and blurred at half the
    // resolution, a quarter of the work, and scaled up smoothly.
    const double scale = sigma * onScreen >= kHalfResolutionSigma ? onScreen / 2 : onScreen;
    const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    // Nothing of the glow is visible when the areas do not meet, and an image without pixels could
    // not be painted on.
    if (pixels.isEmpty()) {
        return;
    }
    QImage glow(pixels, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has finished with the picture before the
        // blur reads it.
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // Being set after the scale, the shift is in the path's own units and brings the area's
        // corner to pixel 0, 0.
        p.translate(-area.topLeft());
        p.strokePath(path, pen);
    }
    // A blur wider than the picture leaves it as flat as one its size does.
    const double spreadPixels = std::min(sigma * scale, double(std::max(pixels.width(), pixels.height())));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target size comes from the whole pixels, not from `area`, or rounding up would squeeze
    // the glow: a width of 10.3 at scale 2 takes 21 pixels and is laid down 10.5 wide.
    painter.drawImage(QRectF(area.topLeft(), QSizeF(pixels) / scale), blurred(glow, spreadPixels));
    painter.restore();
}

void neon(QPainter &painter, const Geometry &g, const QColor &colour) {
    const QPainterPath ring = g.ring(0.05 * g.s);
    QColor glow = colour;
    glow.setAlphaF(0.9F);
    // Dividing by a full circle turns the angle back into the progress that neonSigma expects.
    paintGlow(painter, ring, QPen(glow, 0.06 * g.s), AvatarFramePainter::neonSigma(g.a / (2 * kPi)) * g.s);
    strokeRing(painter, ring, towardWhite(colour, 0.55), 0.035 * g.s);
}

void rainbow(QPainter &painter, const Geometry &g) {
    strokeRing(painter, g.ring(0.05 * g.s),
               g.sweep({0xFF3B30, 0xFF9500, 0xFFCC00, 0x34C759, 0x32ADE6, 0x5856D6, 0xAF52DE, 0xFF3B30}, g.a),
               0.07 * g.s);
}

void gold(QPainter &painter, const Geometry &g) {
    strokeRing(painter, g.ring(0.05 * g.s),
               g.sweep({0x8C6A1A, 0xF7E08A, 0xB8891F, 0xFFF3B0, 0x9A7420, 0xF7E08A, 0x8C6A1A}, g.a / 2), 0.075 * g.s);
    // The highlight goes round on a circle whatever the avatar's shape.
    const QPointF p = g.at(g.a - kPi / 2, g.r + 0.05 * g.s);
    const double radius = 0.07 * g.s;
    QRadialGradient shine(p, radius);
    shine.setColorAt(0, rgb(0xFFFFFF, 0.95));
    shine.setColorAt(1, rgb(0xFFFFFF, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shine);
    painter.drawEllipse(p, radius, radius);
}

void fire(QPainter &painter, const Geometry &g) {
    paintGlow(painter, g.circle(g.r + 0.04 * g.s), QPen(rgb(0xFF7043), 0.06 * g.s), 0.04 * g.s);
    constexpr int kFlames = 20;
    for (int i = 0; i < kFlames; ++i) {
        // The product of sines stays within -1 and 1, so f runs from 0.2 to 1 and the height below
        // from 0.116 to 0.18 of the side. The tallest flame thus ends 0.02 + 0.18 = 0.2 outside
        // the avatar, which is this frame's inset. The angle is taken in whole multiples, so the
        // flicker ends a turn as it began.
        const double f = std::abs(0.6 + 0.4 * std::sin(2.3 * i + 3 * g.a) * std::sin(5 * g.a + i));
        const double theta = 2 * kPi * i / kFlames;
        const QPointF u = g.outward(theta);
        const QPointF n = g.sideways(theta);
        const QPointF base = g.at(theta, g.r + 0.02 * g.s);
        const double h = (0.1 + 0.08 * f) * g.s;
        const QPointF tip = base + h * u + 0.02 * g.s * std::sin(i + 4 * g.a) * n;
        const double half = 0.055 * g.s;
        // Each side curves from a corner of the base to the tip; the control points, at 0.6 of the
        // height and the full half width, make the flame bulge before it narrows.
        QPainterPath flame(base + half * n);
        flame.quadTo(base + 0.6 * h * u + half * n, tip);
        flame.quadTo(base + 0.6 * h * u - half * n, base - half * n);
        flame.closeSubpath();
        QLinearGradient fill(base, tip);
        fill.setColorAt(0, rgb(0xFFEB3B));
        fill.setColorAt(0.55, rgb(0xFF9800));
        fill.setColorAt(1, rgb(0xE53935));
        painter.fillPath(flame, fill);
    }
}

void ice(QPainter &painter, const Geometry &g) {
    strokeRing(painter, g.ring(0.045 * g.s), g.sweep({0xE3F7FF, 0x8ED6FF, 0xFFFFFF, 0x8ED6FF, 0xE3F7FF}, 0),
               0.05 * g.s);
    constexpr int kSpikes = 14;
    for (int i = 0; i < kSpikes; ++i) {
        const double theta = 2 * kPi * i / kSpikes;
        const QPointF base = g.at(theta, g.r + 0.06 * g.s);
        const QPointF n = g.sideways(theta);
        // The spikes repeat three lengths, 0.07, 0.095 and 0.12 of the side.
        const double length = (0.07 + 0.025 * (i % 3)) * g.s;
        QPainterPath spike(base + 0.025 * g.s * n);
        spike.lineTo(base + length * g.outward(theta));
        spike.lineTo(base - 0.025 * g.s * n);
        spike.closeSubpath();
        painter.fillPath(spike, rgb(0xD6F2FF));
    }
    for (int j = 0; j < 4; ++j) {
        // A sparkle shows just while its sine is positive and takes its size from it, so it grows
        // from nothing and shrinks back instead of popping up. The step of 1.7 staggers the four.
        const double w = std::sin(1.7 * j + 2 * g.a);
        if (w > 0) {
            drawSparkle(painter, g.at(1.9 * j + 0.4, g.r + 0.12 * g.s), Qt::white, 0.06 * g.s * w);
        }
    }
}

void hearts(QPainter &painter, const Geometry &g) {
    for (int i = 0; i < 8; ++i) {
        // A quarter circle per turn carries each heart two places of 45 degrees on, to where one
        // of its own colour began.
        const double theta = 2 * kPi * i / 8 + g.a / 4;
        drawHeart(painter, g.at(theta, g.r + 0.09 * g.s), rgb(i % 2 == 1 ? 0xFF8FA3 : 0xFF4D6D),
                  0.13 * g.s * (1 + 0.12 * std::sin(i + 3 * g.a)));
    }
}

void stars(QPainter &painter, const Geometry &g) {
    for (int i = 0; i < 7; ++i) {
        const double theta = 2 * kPi * i / 7 - kPi / 2 + g.a / 6;
        // The pulse swings between half and full size, so a large star's outer measure runs from
        // 0.0425 to 0.085 of the side.
        const double outer = (i % 2 == 0 ? 0.085 : 0.06) * g.s * (0.75 + 0.25 * std::sin(1.3 * i + 2 * g.a));
        drawStar(painter, g.at(theta, g.r + 0.09 * g.s), rgb(i % 3 == 0 ? 0xFFFFFF : 0xFFD54F), outer);
    }
}

void wreath(QPainter &painter, const Geometry &g) {
    constexpr int kLeaves = 22;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < kLeaves; ++i) {
        const double theta = 2 * kPi * i / kLeaves;
        const double tilt = (i % 2 == 1 ? -0.5 : 0.5) + 0.12 * std::sin(i + g.a);
        painter.save();
        painter.translate(g.at(theta, g.r + 0.07 * g.s));
        // With the quarter circle added, local up points away from the centre: at the top, theta
        // is -kPi / 2 and the sum is 0. The tilt then leans neighbouring leaves to opposite sides.
        painter.rotate((theta + kPi / 2 + tilt) * 180 / kPi);
        painter.setBrush(rgb(i % 3 == 0 ? 0x2E7D32 : i % 2 == 1 ? 0x66BB6A : 0x43A047));
        painter.drawEllipse(QPointF(0, 0), 0.035 * g.s, 0.075 * g.s);
        painter.restore();
    }
    painter.setBrush(rgb(0xE53935));
    // With y growing downwards, 0.5 × kPi is the bottom, so the berries sit there at 63, 90 and
    // 117 degrees.
    for (const double angle : {0.35 * kPi, 0.5 * kPi, 0.65 * kPi}) {
        painter.drawEllipse(g.at(angle, g.r + 0.1 * g.s), 0.035 * g.s, 0.035 * g.s);
    }
}

void ears(QPainter &painter, const Geometry &g, const QColor &colour) {
    const double w = std::sin(2 * g.a);
    const double gw = 0.3 * g.s;
    const double e = 0.34 * g.s;
    for (const int side : {-1, 1}) {
        // The ears stand 0.62 radians, about 36 degrees, to either side of the top.
        const double phi = 0.62 * side - kPi / 2;
        painter.save();
        painter.translate(g.at(phi, 0.92 * g.r));
        // Local up is turned outwards, then leaned further away from the middle by 0.09 to 0.21
        // radians. Multiplying by `side` mirrors the lean, so both ears twitch apart and together.
        painter.rotate((phi + kPi / 2 + side * (0.15 + 0.06 * w)) * 180 / kPi);
        QPainterPath outer({-gw / 2, 0});
        outer.quadTo({-0.18 * gw, -0.9 * e}, {0, -e});
        outer.quadTo({0.18 * gw, -0.9 * e}, {gw / 2, 0});
        outer.closeSubpath();
        painter.fillPath(outer, colour);
        QPainterPath inner({-0.28 * gw, -0.08 * e});
        inner.quadTo({-0.1 * gw, -0.72 * e}, {0, -0.8 * e});
        inner.quadTo({0.1 * gw, -0.72 * e}, {0.28 * gw, -0.08 * e});
        inner.closeSubpath();
        painter.fillPath(inner, rgb(0xFFB3C6));
        painter.restore();
    }
}

void crown(QPainter &painter, const Geometry &g) {
    const double e = 0.56 * g.s;
    const double h = 0.34 * g.s;
    painter.save();
    // The origin becomes the middle of the crown's base, slightly inside the avatar's edge. The
    // outline, gradient, gems and sparkle all use these local coordinates, so they tilt as one.
    painter.translate(g.c + QPointF(0, -0.92 * g.r));
    painter.rotate((-0.18 + 0.03 * std::sin(g.a)) * 180 / kPi);
    QPainterPath outline({-e / 2, 0});
    for (const QPointF p : {QPointF(-e / 2, -0.55 * h), QPointF(-0.27 * e, -0.2 * h), QPointF(0, -h),
                            QPointF(0.27 * e, -0.2 * h), QPointF(e / 2, -0.55 * h), QPointF(e / 2, 0)}) {
        outline.lineTo(p);
    }
    outline.closeSubpath();
    QLinearGradient fill(QPointF(0, -h), QPointF(0, 0));
    fill.setColorAt(0, rgb(0xFFF3B0));
    fill.setColorAt(0.5, rgb(0xF2C94C));
    fill.setColorAt(1, rgb(0xB8891F));
    painter.fillPath(outline, fill);
    painter.strokePath(outline, QPen(rgb(0x8C6A1A), 0.012 * g.s));
    painter.setPen(Qt::NoPen);
    const double gem = 0.032 * g.s;
    for (const auto &[x, colour] : {std::pair{-0.3, 0xE53935u}, std::pair{0.0, 0x1E88E5u}, std::pair{0.3, 0x43A047u}}) {
        painter.setBrush(rgb(colour));
        painter.drawEllipse(QPointF(x * e, -0.14 * h), gem, gem);
    }
    // k swings from 0 to 1 and back once a turn, taking the sparkle from -0.1 to 0.2 of the
    // crown's width while it grows from 0.02 to 0.05 of the side.
    const double k = (std::sin(g.a) + 1) / 2;
    drawSparkle(painter, {-0.1 * e + 0.3 * e * k, -0.62 * h}, Qt::white, 0.05 * g.s * (0.4 + 0.6 * k));
    painter.restore();
}

} // namespace

AvatarFramePainter::AvatarFramePainter(AvatarFrame frame, double progress, QColor colour, bool rounded)
    : _frame(frame), _progress(progress), _colour(std::move(colour)), _rounded(rounded) {}

// A crown on an avatar of 100 needs 1.28 × 100 = 128 across and (0.42 + 1 + 0.14) × 100 = 156
// down. diameterOf must stay the inverse of this width.
QSizeF AvatarFramePainter::canvasFor(AvatarFrame frame, double diameter) {
    const double k = frame.sideInset();
    return {(1 + 2 * k) * diameter, (frame.top() + 1 + k) * diameter};
}

double AvatarFramePainter::diameterOf(AvatarFrame frame, double canvasWidth) {
    return canvasWidth / (1 + 2 * frame.sideInset());
}

// The neon ring lies 0.05 out, half its glow's stroke adds 0.03 and three sigma of 0.1 add 0.3;
// less the inset of 0.14 that is 0.24, which 0.25 covers. A change to neonSigma's peak or the neon
// inset has to be carried over here.
double AvatarFramePainter::reach(AvatarFrame frame) {
    // Three of the widest sigma past the glow's stroke, less the canvas's own inset.
    return frame.kind() == AvatarFrame::Kind::neon ? 0.25 : 0;
}

// The sine makes two full waves a turn, and the result stays between 0.055 and 0.1.
double AvatarFramePainter::neonSigma(double progress) {
    return (0.45 * std::sin(4 * kPi * progress) + 0.55) * 0.05 + 0.05;
}

// Only the painter's own inputs are compared. The canvas size is not among them, so whoever
// resizes the canvas has to ask for the repaint.
bool AvatarFramePainter::shouldRepaint(const AvatarFramePainter &old) const {
    return !(old._frame == _frame) || old._progress != _progress || old._colour != _colour ||
           old._rounded != _rounded;
}

void AvatarFramePainter::paint(QPainter &painter, const QSizeF &canvas) const {
    if (canvas.width() <= 0 || canvas.height() <= 0) {
        return;
    }
    const double k = _frame.sideInset();
    const double s = diameterOf(_frame, canvas.width());
    // On a crown's canvas 128 wide, s is 100 and the avatar lies at 14, 42.
    const QRectF avatar(k * s, _frame.top() * s, s, s);
    const Geometry g{s, s / 2, avatar.center(), avatar, 2 * kPi * _progress, _rounded};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (_frame.kind()) {
    case AvatarFrame::Kind::neon:
        neon(painter, g, _colour);
        break;
    case AvatarFrame::Kind::rainbow:
        rainbow(painter, g);
        break;
    case AvatarFrame::Kind::gold:
        gold(painter, g);
        break;
    case AvatarFrame::Kind::fire:
        fire(painter, g);
        break;
    case AvatarFrame::Kind::ice:
        ice(painter, g);
        break;
    case AvatarFrame::Kind::hearts:
        hearts(painter, g);
        break;
    case AvatarFrame::Kind::stars:
        stars(painter, g);
        break;
    case AvatarFrame::Kind::wreath:
        wreath(painter, g);
        break;
    case AvatarFrame::Kind::cat:
        ears(painter, g, _colour);
        break;
    case AvatarFrame::Kind::crown:
        crown(painter, g);
        break;
    }
    painter.restore();
}

} // namespace tazu
