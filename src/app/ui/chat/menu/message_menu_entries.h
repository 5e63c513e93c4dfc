#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tazu {

struct ChatDto;
struct ChatMessage;

// One entry of the message menu. The reaction strip has no value of its
// own: its circles answer "react:" + emoji.
struct MessageMenuEntry final {
    enum class Kind { readers, reactions, reply, reveal, copy, forward, save, edit, retry, remove };

    Kind kind;
    QString value;
    QString label;

    friend bool operator==(const MessageMenuEntry &, const MessageMenuEntry &) = default;
};

// What the menu is built from, read once when it opens.
struct MessageMenuFacts final {
    const ChatMessage &message;
    const std::optional<ChatDto> &chat;
    qint64 myId = 0;
    // Whether the downloads know the message's media key.
    bool downloadKnown = false;
    // Part of the message's text is selected.
    bool selection = false;
};

// The keys the downloads may record a message's file under, the one to
// prefer first: those of a direct transfer's card (receivedFileKeys), else
// the media's server id; none for a message without a file.
[[nodiscard]] QStringList messageMediaKeys(const ChatMessage &message);

// The entries in the menu's order.
[[nodiscard]] QList<MessageMenuEntry> messageMenuEntries(const MessageMenuFacts &facts);

} // namespace tazu
