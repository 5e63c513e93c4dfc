/*
 * Holds a folder as a value and decides which chats it shows. Folders built directly, copied with
 * changes or read from JSON all pass through the one constructor, which drops repeated chat ids;
 * equality and hashing then treat the ids as a set. Writing leaves out an empty chat list and
 * false flags, and reading takes their absence as the same defaults.
 */
#include "app/state/chat_folder.h"

#include "protocol/chat_dto.h"
#include "protocol/json_write.h"
#include "util/error.h"

#include <QHashFunctions>
#include <QSet>

namespace tazu {

namespace {

// Keeps the first place of each id: 5, 3, 5 becomes 5, 3.
QList<qint64> withoutRepeats(const QList<qint64> &ids) {
    QList<qint64> out;
    QSet<qint64> seen;
    for (const qint64 id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

// A present value that is not text is refused; absent or null gives "".
QString textOf(const Json &map, std::string_view key) {
    const Json *value = jsonField(map, key);
    if (!value) {
        return {};
    }
    if (!value->is_string()) {
        throw FormatError(QStringLiteral("поле папки %1: ожидалась строка").arg(QLatin1String(key)));
    }
    return jsonString(value->get<std::string>());
}

// Only a JSON true counts; a missing flag, the number 1 or the text "true" reads as false, without
// an error.
bool isTrue(const Json &map, std::string_view key) {
    const Json *value = jsonField(map, key);
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace

ChatFolder::ChatFolder(QString id, QString name, QList<qint64> chats, bool allPrivate, bool allGroups,
                       bool unreadOnly)
    : _id(std::move(id)), _name(std::move(name)), _chats(withoutRepeats(chats)), _allPrivate(allPrivate),
      _allGroups(allGroups), _unreadOnly(unreadOnly) {}

bool ChatFolder::has(const ChatDto &chat) const {
    // unreadOnly narrows the result even for chats listed by id: a listed chat with unread 0 is
    // left out.
    const bool belongs = _chats.contains(chat.id) || (_allPrivate && !chat.isGroup()) || (_allGroups && chat.isGroup());
    return belongs && (!_unreadOnly || chat.unread >= 1);
}

// An argument left out keeps the current value, while an empty chat list is a value and clears the
// chats. The id cannot be changed here.
ChatFolder ChatFolder::copyWith(std::optional<QString> name, std::optional<QList<qint64>> chats,
                                std::optional<bool> allPrivate, std::optional<bool> allGroups,
                                std::optional<bool> unreadOnly) const {
    return ChatFolder(_id, name.value_or(_name), chats.value_or(_chats), allPrivate.value_or(_allPrivate),
                      allGroups.value_or(_allGroups), unreadOnly.value_or(_unreadOnly));
}

Json ChatFolder::toJson() const {
    Json out = Json::object();
    out["id"] = jsonValue(_id);
    out["name"] = jsonValue(_name);
    if (!_chats.isEmpty()) {
        out["chats"] = jsonIntList(_chats);
    }
    if (_allPrivate) {
        out["private"] = true;
    }
    if (_allGroups) {
        out["groups"] = true;
    }
    if (_unreadOnly) {
        out["unread"] = true;
    }
    return out;
}

ChatFolder ChatFolder::fromJson(const Json &map) {
    const Json *chats = jsonField(map, "chats");
    if (chats && !chats->is_array()) {
        throw FormatError(QStringLiteral("поле папки chats: ожидался список"));
    }
    // The name is trimmed on reading only; the constructor keeps it as given.
    return ChatFolder(textOf(map, "id"), textOf(map, "name").trimmed(), chats ? idsOf(*chats) : QList<qint64>(),
                      isTrue(map, "private"), isTrue(map, "groups"), isTrue(map, "unread"));
}

QList<qint64> ChatFolder::idsOf(const Json &list) {
    QList<qint64> out;
    for (const Json &item : list) {
        if (const std::optional<qint64> id = jsonWholePart(item)) {
            out.append(*id);
        }
    }
    return out;
}

bool operator==(const ChatFolder &a, const ChatFolder &b) {
    return a._id == b._id && a._name == b._name && a._allPrivate == b._allPrivate && a._allGroups == b._allGroups &&
           a._unreadOnly == b._unreadOnly && QSet<qint64>(a._chats.begin(), a._chats.end()) ==
                                                 QSet<qint64>(b._chats.begin(), b._chats.end());
}

// Must agree with operator==, since equal keys need equal hashes in a QSet or QHash: ids 3, 5 and
// 5, 3 give the same sum.
size_t qHash(const ChatFolder &folder, size_t seed) noexcept {
    // Summed so that the order of the chat ids does not matter.
    size_t chats = 0;
    for (const qint64 id : folder.chats()) {
        chats += ::qHash(id);
    }
    return qHashMulti(seed, folder.id(), folder.name(), chats, folder.allPrivate(), folder.allGroups(),
                      folder.unreadOnly());
}

} // namespace tazu
