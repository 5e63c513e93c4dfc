/*
 * Remembers which side each chip was last reported on, and runs a number between 0 and 1 whenever
 * a call to value reports the other side.
 */
#include "app/ui/widgets/bubble/reaction_tint.h"

#include "app/ui/kit/animation.h"

namespace tazu {

ReactionTint::ReactionTint(bool motion, std::function<void()> repaint, QObject *parent)
    : QObject(parent), _motion(motion), _repaint(std::move(repaint)) {}

double ReactionTint::value(const QString &emoji, bool mine) {
    const double target = mine ? 1 : 0;
    auto it = _chips.find(emoji);
    if (it == _chips.end()) {
        _chips.insert(emoji, Chip{nullptr, mine});
        return target;
    }
    if (it->mine != mine) {
        it->mine = mine;
        if (!it->animation) {
            it->animation = new Animation(this);
        }
        // A change turned back midway starts from where it stands, say from 0.6 down to 0.
        // Otherwise it starts at the opposite end, 1 for a target of 0.
        const double from = it->animation->isRunning() ? it->animation->value() : 1 - target;
        if (_motion) {
            it->animation->start(from, target, std::chrono::milliseconds(kChangeMs), Curve::linear,
                                 [this](double) { _repaint(); });
        } else {
            it->animation->stop();
            return target;
        }
    }
    return it->animation && it->animation->isRunning() ? it->animation->value() : target;
}

Animation *ReactionTint::animation(const QString &emoji) const {
    return _chips.value(emoji).animation;
}

} // namespace tazu
