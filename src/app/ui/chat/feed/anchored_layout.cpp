/*
 * Computes where the rows of a chat feed sit on screen, growing in two directions from a seam.
 * Rows from the anchor index on are older and stack upwards; rows before it are newer and stack
 * downwards, so index 0 is the lowest. One offset shifts them all, and a larger offset moves the
 * rows down. Positions come from cached prefix sums of the heights, so a height change must mark
 * them dirty before anything asks for a position. Changes to the viewport, insets, rows or heights
 * end in setOffset, which brings the offset back into range.
 */
#include "app/ui/chat/feed/anchored_layout.h"

#include <algorithm>

namespace tazu {

void AnchoredLayout::setViewport(double height) {
    _viewport = std::max(0.0, height);
    setOffset(_offset);
}

void AnchoredLayout::setInsets(double top, double bottom) {
    _top = top + kTopGap;
    _bottom = bottom + kBottomGap;
    setOffset(_offset);
}

void AnchoredLayout::reset(QList<QString> keys, std::vector<double> estimates, int anchorIndex) {
    _keys = std::move(keys);
    _index.clear();
    _index.reserve(_keys.size());
    for (int i = 0; i < _keys.size(); ++i) {
        _index.insert(_keys[i], i);
    }
    _heights = std::move(estimates);
    // Missing estimates count as height 0 and surplus ones are dropped, so the heights always
    // match the keys.
    _heights.resize(size_t(_keys.size()), 0);
    _measured.assign(size_t(_keys.size()), false);
    _anchor = _keys.isEmpty() ? 0 : std::clamp(anchorIndex, 0, int(_keys.size()) - 1);
    // Must be set before setOffset, whose limits are read from the sums.
    _dirty = true;
    _offset = 0;
    setOffset(0);
}

void AnchoredLayout::update(QList<QString> keys, std::vector<double> estimates, int anchorIndex, bool stickToBottom) {
    // The row that keeps its place: the first on screen still in the list.
    std::optional<std::pair<QString, double>> kept;
    if (!stickToBottom) {
        const auto [first, last] = visible();
        // Runs from the lowest visible row upwards, and before reset, because visible and top
        // still describe the old layout here.
        for (int i = first; i <= last && !kept; ++i) {
            if (keys.contains(_keys[i])) {
                kept = std::make_pair(_keys[i], top(i));
            }
        }
    }
    std::vector<double> heights = std::move(estimates);
    heights.resize(size_t(keys.size()), 0);
    std::vector<bool> measured(size_t(keys.size()), false);
    for (int i = 0; i < keys.size(); ++i) {
        const auto old = _index.constFind(keys[i]);
        // A measured height beats the new estimate, so known rows don't jump back to a guess.
        if (old != _index.constEnd() && _measured[size_t(*old)]) {
            heights[size_t(i)] = _heights[size_t(*old)];
            measured[size_t(i)] = true;
        }
    }
    const double offset = _offset;
    reset(std::move(keys), std::move(heights), anchorIndex);
    _measured = std::move(measured);
    // Reset zeroed the offset and the measured flags, so both are put back afterwards.
    _offset = offset;
    if (kept) {
        const int i = *findIndex(kept->first);
        // Moves the kept row back to its old place: if its top was 120 and is now 80, the offset
        // grows by 40. The final clamp may still shift it at the ends of the feed.
        _offset += kept->second - top(i);
    } else if (stickToBottom) {
        _offset = 0;
    }
    setOffset(_offset);
}

void AnchoredLayout::setHeight(int index, double height) {
    const size_t i = size_t(index);
    const double delta = height - _heights.at(i);
    const double before = top(index);
    _heights[i] = height;
    // Set even when the height is unchanged, so that update keeps the value from now on.
    _measured[i] = true;
    _dirty = true;
    if (delta == 0) {
        return;
    }
    // A centre row grows upwards and pushes the older rows up; one below the
    // screen would push the screen's rows, so the offset takes the change. A
    // newer row grows downwards; one above the screen would push them down.
    if (index >= _anchor && before >= _viewport) {
        // The row lies wholly below the screen, and its growth lifts everything older; moving the
        // offset by the same amount cancels that.
        _offset += delta;
    } else if (index < _anchor && before + _heights[i] - delta <= 0) {
        // The test uses the old bottom edge. With a top of -70 and a height going from 60 to 100,
        // it is -70 + 100 - 40 = -10, above the screen, so the offset drops by 40.
        _offset -= delta;
    }
    setOffset(_offset);
}

std::optional<int> AnchoredLayout::findIndex(const QString &key) const {
    const auto it = _index.constFind(key);
    if (it == _index.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<int> AnchoredLayout::centreLookup(const QString &key) const {
    const std::optional<int> g = findIndex(key);
    if (!g || *g < _anchor) {
        return std::nullopt;
    }
    // Counts away from the seam: with anchor 3, index 5 gives 2 here, while newerLookup gives 0
    // for index 2 and 2 for index 0.
    return *g - _anchor;
}

std::optional<int> AnchoredLayout::newerLookup(const QString &key) const {
    const std::optional<int> g = findIndex(key);
    if (!g || *g >= _anchor) {
        return std::nullopt;
    }
    return _anchor - *g - 1;
}

void AnchoredLayout::_sums() const {
    if (!_dirty) {
        return;
    }
    // Entry i holds the total height of the rows before i: heights 30, 50, 20 give 0, 30, 80, 100,
    // so the sum from 1 to 3 is 70.
    _prefix.resize(_heights.size() + 1);
    _prefix[0] = 0;
    for (size_t i = 0; i < _heights.size(); ++i) {
        _prefix[i + 1] = _prefix[i] + _heights[i];
    }
    _dirty = false;
}

double AnchoredLayout::_sum(int from, int to) const {
    _sums();
    return _prefix[size_t(to)] - _prefix[size_t(from)];
}

double AnchoredLayout::_centreY() const {
    // With newer rows present the seam sits mid-screen; without them it is the bottom edge.
    return _anchor >= 1 ? _viewport * 0.5 : _viewport;
}

double AnchoredLayout::minExtent() const {
    const double below = _anchor > 0 ? _sum(0, _anchor) + _bottom : 0;
    // At this offset the newest row's bottom rests on the bottom inset; at maxExtent the oldest
    // row's top meets the top inset.
    return std::min(0.0, (_viewport - _centreY()) - below);
}

double AnchoredLayout::maxExtent() const {
    const double above = _centreBottomInset() + _sum(_anchor, count()) + _top;
    return std::max(0.0, above - _centreY());
}

void AnchoredLayout::setOffset(double offset) {
    // The lower limit is never above 0 and the upper never below it, so the clamp range is valid
    // and offset 0 is always allowed.
    _offset = std::clamp(offset, minExtent(), maxExtent());
}

double AnchoredLayout::top(int index) const {
    if (index >= _anchor) {
        return _centreY() - _centreBottomInset() - _sum(_anchor, index + 1) + _offset;
    }
    return _centreY() + _sum(index + 1, _anchor) + _offset;
}

std::pair<int, int> AnchoredLayout::visible() const {
    int first = -1;
    int last = -1;
    for (int i = 0; i < count(); ++i) {
        const double y = top(i);
        if (y < _viewport && y + _heights[size_t(i)] > 0) {
            if (first < 0) {
                first = i;
            }
            last = i;
        } else if (first >= 0) {
            // Rows only get higher as the index grows, so the first miss after a hit ends the
            // visible run.
            break;
        }
    }
    if (first < 0) {
        // An empty range that loops from first to last skip without a special case.
        return {0, -1};
    }
    return {first, last};
}

std::optional<int> AnchoredLayout::indexAt(double y) const {
    const auto [first, last] = visible();
    for (int i = first; i <= last; ++i) {
        const double t = top(i);
        // The bottom edge is excluded, so a boundary shared by two rows belongs to the lower one.
        if (y >= t && y < t + _heights[size_t(i)]) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace tazu
