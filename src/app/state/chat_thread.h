#pragma once

#include <QList>

#include <memory>

namespace tazu {

struct ChatMessage;

// The loaded part of one chat's history. Messages are shared: the screens
// and the incoming stream hold the same objects the thread changes in place.
class ChatThread final {
public:
    using Message = std::shared_ptr<ChatMessage>;

    // Unsent messages (id 0) sort after every sent one: server ids stay below this.
    static constexpr qint64 unsentKey = qint64(1) << 50;

    // Ascending by server id; unsent messages last.
    QList<Message> messages;
    // The first page arrived.
    bool loaded = false;
    // A page request runs.
    bool loading = false;
    // The server has older messages.
    bool hasMore = true;

    void sort();
    // Puts the message where its id belongs, after any equal key.
    void add(Message message);
    // A received message: added when new, true. When the thread holds it
    // already (same server id, or same client id and sender) it is not added
    // and the result is false; this device's unsent copy of it takes the
    // server's id and time and becomes sent.
    bool insert(const Message &message);
    // The message with this server id, or null.
    [[nodiscard]] Message byId(qint64 id) const;
    [[nodiscard]] bool contains(qint64 id) const { return byId(id) != nullptr; }
    // The first and the last non-zero ids; 0 when none.
    [[nodiscard]] qint64 firstServerId() const;
    [[nodiscard]] qint64 lastServerId() const;

    [[nodiscard]] static qint64 sortKey(const ChatMessage &message);
};

} // namespace tazu
