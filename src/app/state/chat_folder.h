#pragma once

#include "protocol/j.h"

#include <QList>
#include <QString>

#include <optional>

namespace tazu {

struct ChatDto;

// One chat folder of the user: the chats listed in it and the kinds of
// chats it takes in whole. Immutable; equal folders list the same chats in
// any order.
class ChatFolder final {
public:
    ChatFolder(QString id, QString name, QList<qint64> chats = {}, bool allPrivate = false, bool allGroups = false,
               bool unreadOnly = false);

    [[nodiscard]] const QString &id() const { return _id; }
    [[nodiscard]] const QString &name() const { return _name; }
    // In the order they were added, each id once.
    [[nodiscard]] const QList<qint64> &chats() const { return _chats; }
    [[nodiscard]] bool allPrivate() const { return _allPrivate; }
    [[nodiscard]] bool allGroups() const { return _allGroups; }
    [[nodiscard]] bool unreadOnly() const { return _unreadOnly; }

    // Whether the chat shows in this folder.
    [[nodiscard]] bool has(const ChatDto &chat) const;
    [[nodiscard]] ChatFolder copyWith(std::optional<QString> name = std::nullopt,
                                      std::optional<QList<qint64>> chats = std::nullopt,
                                      std::optional<bool> allPrivate = std::nullopt,
                                      std::optional<bool> allGroups = std::nullopt,
                                      std::optional<bool> unreadOnly = std::nullopt) const;

    // The chat list and the flags only when set.
    [[nodiscard]] Json toJson() const;
    // A present id or name that is not text, or chats that are not a list, is a FormatError.
    [[nodiscard]] static ChatFolder fromJson(const Json &map);
    // The numbers of a stored id list, each taken as an integer; other items are skipped.
    [[nodiscard]] static QList<qint64> idsOf(const Json &list);

    friend bool operator==(const ChatFolder &a, const ChatFolder &b);

private:
    QString _id;
    QString _name;
    QList<qint64> _chats;
    bool _allPrivate = false;
    bool _allGroups = false;
    bool _unreadOnly = false;
};

[[nodiscard]] size_t qHash(const ChatFolder &folder, size_t seed = 0) noexcept;

} // namespace tazu
