/*
 * Draws one frame of a particle effect as a function of progress, density and area, without
 * keeping any state between frames. `paint` works out how many particles fit, takes that many from
 * a fixed list made once per effect, and passes each to the drawing function for the effect. Those
 * functions derive the position, fade and turn from the particle's constants and the progress.
 * They rely on the painter state that `paint` sets, above all on having no pen, and must leave it
 * so for the next particle.
 */
#include "app/ui/widgets/profile/profile_effect_painter.h"

#include "app/ui/widgets/pictures/profile_shapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace tazu {

namespace {

constexpr double kPi = std::numbers::pi;
// The seed is index × 7919 + 17, so snow gets 17 and hearts 7936. Other numbers would move every
// particle.
constexpr int kSeedStep = 7919;
constexpr int kSeedBase = 17;
// The area from which on every particle of the density shows, and the least share below it.
constexpr double kFullArea = 88'000;
constexpr double kLeastShare = 0.35;
constexpr int kLeastCount = 6;

// 53 random bits from two outputs of the engine. The engine's sequence is
// fixed by the standard; its distributions are not, so none is used.
double uniform(std::mt19937 &engine) {
    // 26 high and 27 low bits make a whole number below 2^53, so the result is at least 0 and
    // below 1. Two separate statements fix which output is the high one.
    const double high = engine() >> 6;
    const double low = engine() >> 5;
    return (high * 134'217'728.0 + low) / 9'007'199'254'740'992.0;
}

// Wraps into 0 to 1, negative values too: 1.3 gives 0.3 and −0.2 gives 0.8.
double frac(double v) {
    return v - std::floor(v);
}

// Goes from `from` at share 0 to `to` at share 1, channel by channel. Alpha is clamped, so a fade
// slightly out of range still gives a valid colour.
QColor mix(QRgb from, QRgb to, double share, double alpha) {
    const auto channel = [share](int a, int b) { return a + (b - a) * share; };
    return QColor::fromRgbF(float(channel(qRed(from), qRed(to)) / 255), float(channel(qGreen(from), qGreen(to)) / 255),
                            float(channel(qBlue(from), qBlue(to)) / 255), float(std::clamp(alpha, 0.0, 1.0)));
}

QColor alphaOf(QRgb colour, double alpha) {
    return mix(colour, colour, 0, alpha);
}

constexpr std::array<QRgb, 6> kConfetti{0xFF5252, 0xFFD740, 0x69F0AE, 0x40C4FF, 0xE040FB, 0xFF6E40};

// `t` is the progress and `u` the same as an angle, 2π × t, for the sines.
struct Scene {
    QPainter &painter;
    double w;
    double h;
    double t;
    double u;
};

void snow(const Scene &sc, const ProfileEffectPainter::Particle &p) {
    // The fall runs from 10 px above the area to 10 below it. A flake's radius is under 4, so it
    // wraps round out of sight.
    const double y = frac(p.y + sc.t * p.speed);
    const double radius = 1.4 + 2.4 * p.size;
    sc.painter.setBrush(alphaOf(0xFFFFFF, 0.55 + 0.4 * p.size));
    sc.painter.drawEllipse(QPointF(p.x * sc.w + 14 * std::sin(p.speed * sc.u + p.phase), y * (sc.h + 20) - 10), radius,
                           radius);
}

void hearts(const Scene &sc, const ProfileEffectPainter::Particle &p) {
    const double y = frac(p.y + 0.8 * sc.t * p.speed);
    // Fades in over the first 15% of the way up and out over the last 20%: at y = 0.9 the fade is
    // 0.1 / 0.2 = 0.5.
    const double fade = y < 0.15 ? y / 0.15 : y > 0.8 ? (1 - y) / 0.2 : 1;
    drawHeart(sc.painter, {p.x * sc.w + 10 * std::sin(p.phase + 1.3 * sc.u), sc.h + 16 - y * (sc.h + 32)},
              mix(0xFF4D6D, 0xFFB3C1, p.tint, 0.85 * fade), 9 + 9 * p.size);
}

void sparkles(const Scene &sc, const ProfileEffectPainter::Particle &p) {
    // Half a sine wave per cycle, so the size factor grows from 0 to 1 and shrinks back without
    // turning negative.
    const double k = std::sin(kPi * frac(2 * sc.t * p.speed + p.phase / (2 * kPi)));
    drawSparkle(sc.painter, {p.x * sc.w, p.y * sc.h}, mix(0xFFFFFF, 0xFFE082, p.tint, 0.9), k * (4 + 7 * p.size));
}

void confetti(const Scene &sc, const ProfileEffectPainter::Particle &p) {
    const double y = frac(p.y + 1.1 * sc.t * p.speed);
    // Between 0 and 1; it varies the height of the piece, which looks like fluttering.
    const double q = std::abs(0.5 + 0.5 * std::cos(p.phase + 3 * sc.u));
    const double width = 4 + 4 * p.size;
    const double height = 7 + 5 * p.size * q;
    // Keeps the shift and rotation of this piece from adding up with those of the next one.
    sc.painter.save();
    sc.painter.translate(p.x * sc.w + 8 * std::sin(2 * sc.u + p.phase), y * (sc.h + 20) - 10);
    sc.painter.rotate((2 * sc.u * p.speed + p.phase) * 180 / kPi);
    // The tint is below 1, so this gives 0 to 5: a tint of 0.5 takes colour 3. The remainder would
    // bring even a tint of 1 back into the table.
    const auto index = static_cast<size_t>(static_cast<int>(std::floor(6 * p.tint)) % 6);
    sc.painter.fillRect(QRectF(-width / 2, -height / 2, width, height), QColor::fromRgb(kConfetti[index]));
    sc.painter.restore();
}

void bubbles(const Scene &sc, const ProfileEffectPainter::Particle &p) {
    const double y = frac(p.y + 0.7 * sc.t * p.speed);
    const double fade = y > 0.85 ? (1 - y) / 0.15 : 1;
    const QPointF centre(p.x * sc.w + 12 * std::sin(p.phase + 1.1 * sc.u), sc.h + 14 - y * (sc.h + 28));
    const double radius = 4 + 9 * p.size;
    sc.painter.setBrush(Qt::NoBrush);
    sc.painter.setPen(QPen(alphaOf(0xFFFFFF, 0.7 * fade), 1.4));
    sc.painter.drawEllipse(centre, radius, radius);
    // Only the rim uses a pen. It is taken off again for the highlight and for the next bubble.
    sc.painter.setPen(Qt::NoPen);
    sc.painter.setBrush(alphaOf(0xFFFFFF, 0.6 * fade));
    sc.painter.drawEllipse(centre - QPointF(0.35 * radius, 0.35 * radius), 0.22 * radius, 0.22 * radius);
}

void leaves(const Scene &sc, const ProfileEffectPainter::Particle &p) {
    const double y = frac(p.y + 0.6 * sc.t * p.speed);
    sc.painter.save();
    sc.painter.translate(p.x * sc.w + 22 * std::sin(sc.u + p.phase), y * (sc.h + 24) - 12);
    // Swings by at most 1.2 radians, about 69 degrees, to either side instead of turning fully.
    sc.painter.rotate(1.2 * std::sin(p.phase + 1.5 * sc.u) * 180 / kPi);
    sc.painter.setBrush(mix(0xFF8F00, 0xD84315, p.tint, 0.9));
    const double width = 7 + 5 * p.size;
    const double height = 13 + 7 * p.size;
    sc.painter.drawEllipse(QRectF(-width / 2, -height / 2, width, height));
    sc.painter.restore();
}

void fireflies(const Scene &sc, const ProfileEffectPainter::Particle &p) {
    // Wanders round its own place by up to 6% of the width and 8% of the height, so it needs no
    // wrapping.
    const QPointF centre(sc.w * (p.x + 0.06 * std::sin(p.speed * sc.u + p.phase)),
                         sc.h * (p.y + 0.08 * std::cos(0.8 * p.speed * sc.u + 1.3 * p.phase)));
    const double glow = 0.35 + 0.65 * (0.5 + 0.5 * std::sin(3 * p.speed * sc.u + p.phase));
    const double halo = 7 + 5 * p.size;
    QRadialGradient gradient(centre, halo);
    gradient.setColorAt(0, alphaOf(0xE6FF7A, 0.55 * glow));
    gradient.setColorAt(1, alphaOf(0xE6FF7A, 0));
    sc.painter.setBrush(gradient);
    sc.painter.drawEllipse(centre, halo, halo);
    const double core = 1.6 + p.size;
    sc.painter.setBrush(alphaOf(0xF4FF9E, glow));
    sc.painter.drawEllipse(centre, core, core);
}

void sakura(const Scene &sc, const ProfileEffectPainter::Particle &p) {
    const double y = frac(p.y + 0.7 * sc.t * p.speed);
    // Drifts right by a quarter of the width during a fall and comes back in at the left: 0.9 +
    // 0.25 × 0.8 = 1.1 becomes 0.1.
    const double x = frac(p.x + 0.25 * y);
    sc.painter.save();
    sc.painter.translate(x * sc.w + 10 * std::sin(sc.u + p.phase), y * (sc.h + 24) - 12);
    sc.painter.rotate((p.speed * sc.u + p.phase) * 180 / kPi);
    const double tip = 6 + 3 * p.size;
    const double bulge = 5 + 2 * p.size;
    QPainterPath petal({0, -tip});
    petal.quadTo({bulge, -2}, {0, tip});
    petal.quadTo({-bulge, -2}, {0, -tip});
    petal.closeSubpath();
    sc.painter.fillPath(petal, mix(0xFFC1D6, 0xFF8FB8, p.tint, 0.9));
    sc.painter.restore();
}

using Draw = void (*)(const Scene &, const ProfileEffectPainter::Particle &);
// Indexed by `ProfileEffect::index()`, so the order must be that of `ProfileEffect::Kind`.
constexpr std::array<Draw, 8> kDraws{snow, hearts, sparkles, confetti, bubbles, leaves, fireflies, sakura};

} // namespace

ProfileEffectPainter::ProfileEffectPainter(ProfileEffect effect, double progress, double density)
    : _effect(effect), _progress(progress), _density(density) {}

const QList<ProfileEffectPainter::Particle> &ProfileEffectPainter::particles(ProfileEffect effect) {
    // Painting runs on the one thread of the interface.
    static std::array<QList<Particle>, kDraws.size()> cache;
    // An empty list means not made yet. The cache is static, so the returned reference stays
    // valid.
    QList<Particle> &list = cache[static_cast<size_t>(effect.index())];
    if (list.isEmpty()) {
        std::mt19937 engine(static_cast<std::mt19937::result_type>(effect.index() * kSeedStep + kSeedBase));
        list.reserve(kParticles);
        for (int i = 0; i < kParticles; ++i) {
            Particle p{};
            // The order of these draws is part of the look: swapping two, or adding one between
            // them, changes every particle that follows.
            p.x = uniform(engine);
            p.y = uniform(engine);
            p.size = uniform(engine);
            p.speed = 0.6 + 0.8 * uniform(engine);
            p.phase = 2 * kPi * uniform(engine);
            p.tint = uniform(engine);
            list.append(p);
        }
    }
    return list;
}

int ProfileEffectPainter::countFor(double density, const QSizeF &area) {
    // Written as a negation so that a NaN size also gives 0.
    if (!(area.width() > 0 && area.height() > 0)) {
        return 0;
    }
    // For 340 × 152 the share is 51,680 / 88,000, about 0.59; at density 0.7 that leaves about
    // 0.41 of `kParticles`. Areas under 30,800 all get the least share.
    const double share = std::clamp(area.width() * area.height() / kFullArea, kLeastShare, 1.0);
    const double n = std::round(kParticles * std::clamp(density, 0.0, 1.0) * share);
    // Even a density of 0 shows the least count; only an empty area shows nothing.
    return std::clamp(static_cast<int>(n), kLeastCount, kParticles);
}

bool ProfileEffectPainter::shouldRepaint(const ProfileEffectPainter &old) const {
    return !(old._effect == _effect) || old._progress != _progress || old._density != _density;
}

void ProfileEffectPainter::paint(QPainter &painter, const QSizeF &area) const {
    const int n = countFor(_density, area);
    if (n == 0) {
        return;
    }
    const QList<Particle> &list = particles(_effect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Scene scene{painter, area.width(), area.height(), _progress, 2 * kPi * _progress};
    const Draw draw = kDraws[static_cast<size_t>(_effect.index())];
    // Takes the first n of the list, so a change of size or density adds or removes particles at
    // its end and leaves the others as they were. n is at most `kParticles`, the length of the
    // list.
    for (int i = 0; i < n; ++i) {
        draw(scene, list[i]);
    }
    painter.restore();
}

} // namespace tazu
