#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tazu {

// Where the rows of a message list go, without widgets. Row 0 is the newest.
// The list scrolls in reverse: offset 0 shows the newest end, a larger
// offset shows older rows. It is two lists around a centre: the anchor row b
// and every older row stacked upwards from the centre, and the b newer rows
// stacked downwards from it. The centre sits at mid-height when anchored
// (b ≥ 1), at the bottom otherwise. A row's height is an estimate until
// the row is measured.
class AnchoredLayout final {
public:
    static constexpr double kTopGap = 8;
    static constexpr double kBottomGap = 6;

    void setViewport(double height);
    [[nodiscard]] double viewport() const { return _viewport; }
    // The insets of the whole list; the gaps are added to them.
    void setInsets(double top, double bottom);

    // A new list: the offset starts afresh.
    void reset(QList<QString> keys, std::vector<double> estimates, int anchorIndex);
    // The same list after rows came or went: heights stay with their keys and
    // the first row on screen that is still there keeps its place. With
    // `stickToBottom` the offset stays 0 instead, so a new newest row shows.
    void update(QList<QString> keys, std::vector<double> estimates, int anchorIndex, bool stickToBottom);
    // A row's measured height. A row off screen grows away from the screen,
    // so nothing on screen moves; only the extents change.
    void setHeight(int index, double height);
    // Every row is measured again (a new width); the old heights serve as estimates.
    void remeasure() { _measured.assign(_measured.size(), false); }
    [[nodiscard]] bool measured(int index) const { return _measured.at(size_t(index)); }
    [[nodiscard]] double height(int index) const { return _heights.at(size_t(index)); }

    [[nodiscard]] int count() const { return int(_keys.size()); }
    [[nodiscard]] int anchor() const { return _anchor; }
    [[nodiscard]] const QList<QString> &keys() const { return _keys; }
    [[nodiscard]] std::optional<int> findIndex(const QString &key) const;
    // Key lookup of the two lists: a row's place within the centre list
    // (rows b, b+1, …) and within the newer list (rows b-1, b-2, …).
    [[nodiscard]] std::optional<int> centreLookup(const QString &key) const;
    [[nodiscard]] std::optional<int> newerLookup(const QString &key) const;

    [[nodiscard]] double offset() const { return _offset; }
    // Clamped to the extents.
    void setOffset(double offset);
    [[nodiscard]] double minExtent() const;
    [[nodiscard]] double maxExtent() const;

    // The top of a row in viewport coordinates.
    [[nodiscard]] double top(int index) const;
    // The rows that reach into the viewport, first (newest) and last; an empty pair when none.
    [[nodiscard]] std::pair<int, int> visible() const;
    // The row under a viewport y, if any.
    [[nodiscard]] std::optional<int> indexAt(double y) const;

private:
    void _sums() const;
    [[nodiscard]] double _centreY() const;
    [[nodiscard]] double _centreBottomInset() const { return _anchor > 0 ? 0 : _bottom; }
    [[nodiscard]] double _sum(int from, int to) const; // rows from..to-1

    QList<QString> _keys;
    QHash<QString, int> _index;
    std::vector<double> _heights;
    std::vector<bool> _measured;
    mutable std::vector<double> _prefix;
    mutable bool _dirty = true;
    int _anchor = 0;
    double _viewport = 0;
    double _top = kTopGap;
    double _bottom = kBottomGap;
    double _offset = 0;
};

} // namespace tazu
