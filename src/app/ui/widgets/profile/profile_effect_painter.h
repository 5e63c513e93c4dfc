#pragma once

#include "app/ui/widgets/profile/profile_effect.h"

#include <QList>
#include <QSizeF>

class QPainter;

namespace tazu {

// Draws a profile's particle effect over a card at the moment `progress`
// (0..1) of its 10 s loop. Every effect draws from one fixed set of
// particles, the same on every screen and in every run; `density` and the
// card's area choose how many of them show.
class ProfileEffectPainter final {
public:
    struct Particle {
        double x;
        double y;
        double size;
        double speed;
        double phase;
        double tint;
    };
    static constexpr int kParticles = 48;

    ProfileEffectPainter(ProfileEffect effect, double progress, double density);

    // The effect's particles, made once per process.
    [[nodiscard]] static const QList<Particle> &particles(ProfileEffect effect);
    // How many particles a card of `area` shows; none on an empty card.
    [[nodiscard]] static int countFor(double density, const QSizeF &area);

    void paint(QPainter &painter, const QSizeF &area) const;
    [[nodiscard]] bool shouldRepaint(const ProfileEffectPainter &old) const;

    [[nodiscard]] double progress() const { return _progress; }

private:
    ProfileEffect _effect;
    double _progress;
    double _density;
};

} // namespace tazu
