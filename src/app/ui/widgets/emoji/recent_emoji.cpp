/*
 * Holds a most-recent-first list of emoji in memory and mirrors it in the preferences as a JSON
 * array of strings. load() rebuilds the list from the store; add() changes it and writes the whole
 * list back at once, so an add() before load() replaces what was stored.
 */
#include "app/ui/widgets/emoji/recent_emoji.h"

#include "app/prefs.h"

#include <nlohmann/json.hpp>

namespace tazu {

RecentEmoji::RecentEmoji(Prefs &prefs, int limit) : _prefs(prefs), _limit(limit) {}

void RecentEmoji::load(const Offered &offered) {
    _list.clear();
    const std::optional<QString> stored = _prefs.emojiRecent();
    if (!stored) {
        return;
    }
    // Parsed without exceptions: malformed text gives a discarded value, which fails the array
    // test below and leaves the list empty.
    const nlohmann::json json = nlohmann::json::parse(stored->toStdString(), nullptr, false);
    if (!json.is_array()) {
        return;
    }
    for (const nlohmann::json &item : json) {
        if (_list.size() >= _limit) {
            break;
        }
        if (!item.is_string()) {
            continue;
        }
        const QString emoji = QString::fromStdString(item.get<std::string>());
        // Repeated and unoffered entries are skipped without using up the limit.
        if (!_list.contains(emoji) && offered(emoji)) {
            _list.append(emoji);
        }
    }
}

void RecentEmoji::add(const QString &emoji) {
    _list.removeAll(emoji);
    _list.prepend(emoji);
    while (_list.size() > _limit) {
        _list.removeLast();
    }
    nlohmann::json json = nlohmann::json::array();
    for (const QString &item : std::as_const(_list)) {
        json.push_back(item.toStdString());
    }
    _prefs.setEmojiRecent(QString::fromStdString(json.dump()));
}

} // namespace tazu
