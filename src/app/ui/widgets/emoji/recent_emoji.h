#pragma once

#include <QStringList>

#include <functional>

namespace tazu {

class Prefs;

// The emoji picked last, newest first, kept in the settings store.
class RecentEmoji final {
public:
    // Whether the picker offers an emoji at all.
    using Offered = std::function<bool(const QString &emoji)>;

    RecentEmoji(Prefs &prefs, int limit);

    // Reads the stored list as its first `limit` distinct offered emoji,
    // whatever else the store holds.
    void load(const Offered &offered);
    [[nodiscard]] const QStringList &list() const { return _list; }
    // Puts `emoji` first (moving it when already there), drops the oldest
    // beyond the limit and writes the list back.
    void add(const QString &emoji);

private:
    Prefs &_prefs;
    int _limit;
    QStringList _list;
};

} // namespace tazu
