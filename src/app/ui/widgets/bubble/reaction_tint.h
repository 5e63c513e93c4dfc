#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace tazu {

class Animation;

// The running colour changes of one row's reaction chips, kept by the feed
// across rebuilds of the row: a chip that becomes mine (or stops being
// mine) moves between the two colourings over 200 ms while motion is on.
class ReactionTint final : public QObject {
    Q_OBJECT

public:
    static constexpr int kChangeMs = 200;

    ReactionTint(bool motion, std::function<void()> repaint, QObject *parent = nullptr);

    // The chip's colouring now: 0 others', 1 mine. A chip seen for the first
    // time shows its colouring at once; a later change of `mine` moves to it.
    double value(const QString &emoji, bool mine);
    // The running change of a chip, for tests to step; null when none ran.
    [[nodiscard]] Animation *animation(const QString &emoji) const;

private:
    struct Chip {
        Animation *animation = nullptr;
        bool mine = false;
    };

    bool _motion;
    std::function<void()> _repaint;
    QHash<QString, Chip> _chips;
};

} // namespace tazu
