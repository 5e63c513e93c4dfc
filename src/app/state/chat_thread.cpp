/*
 * Keeps one chat's messages in ascending key order, so that a lookup by server id can use a binary
 * search. A received message goes through insert, which looks for a copy the thread already holds
 * and falls back to add. When an unsent copy gets its server id its key changes, so the list is
 * sorted again before the next search relies on it.
 */
#include "app/state/chat_thread.h"

#include "app/data/chat_message.h"

#include <algorithm>

namespace tazu {

namespace {

bool before(const ChatThread::Message &a, const ChatThread::Message &b) {
    return ChatThread::sortKey(*a) < ChatThread::sortKey(*b);
}

} // namespace

qint64 ChatThread::sortKey(const ChatMessage &message) {
    return message.id == 0 ? unsentKey : message.id;
}

void ChatThread::sort() {
    std::stable_sort(messages.begin(), messages.end(), before);
}

void ChatThread::add(Message message) {
    // Pages and frames mostly bring messages newer than the rest: a binary
    // search keeps a long thread cheap to grow.
    const auto at = std::upper_bound(messages.begin(), messages.end(), message, before);
    messages.insert(at, std::move(message));
}

bool ChatThread::insert(const Message &message) {
    Message found = byId(message->id);
    if (!found) {
        // An unsent copy has id 0, which byId cannot find, so the sender and client id are
        // compared instead.
        for (const Message &m : std::as_const(messages)) {
            if (m->senderId == message->senderId && m->clientId == message->clientId) {
                found = m;
                break;
            }
        }
    }
    if (!found) {
        add(message);
        return true;
    }
    // With ids 5, 9, 0, an echo with id 12 drops that copy's key from 2^50 to 12. A copy that
    // already has an id is left as it is.
    if (found->id == 0) {
        found->id = message->id;
        found->createdAt = message->createdAt;
        found->status = MsgStatus::sent;
        sort();
    }
    return false;
}

ChatThread::Message ChatThread::byId(qint64 id) const {
    if (id == 0) {
        return nullptr;
    }
    const auto at = std::lower_bound(messages.begin(), messages.end(), id,
                                     [](const Message &m, qint64 key) { return sortKey(*m) < key; });
    // The search stops at the first key not below the id: looking for 7 among 5 and 9 lands on 9,
    // hence the equality test.
    return at != messages.end() && (*at)->id == id ? *at : nullptr;
}

qint64 ChatThread::firstServerId() const {
    for (const Message &m : messages) {
        if (m->id != 0) {
            return m->id;
        }
    }
    return 0;
}

qint64 ChatThread::lastServerId() const {
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if ((*it)->id != 0) {
            return (*it)->id;
        }
    }
    return 0;
}

} // namespace tazu
