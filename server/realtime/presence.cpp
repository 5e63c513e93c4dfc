/*
 * Turns the hub's userOnline and userOffline signals into presence frames for the user's contacts.
 * Each frame goes back out through the hub, which sends nothing to a contact without a signed-in
 * socket. Going offline also stores the time the user was last seen.
 */
#include "realtime/presence.h"

#include "clock.h"
#include "protocol/j.h"
#include "realtime/hub.h"
#include "store/chat_store.h"
#include "store/user_store.h"

namespace tazu::server {

Presence::Presence(Hub &hub, ChatStore &chats, UserStore &users, QObject *parent)
    : QObject(parent), _hub(hub), _chats(chats), _users(users) {
    connect(&_hub, &Hub::userOnline, this, &Presence::_online);
    connect(&_hub, &Hub::userOffline, this, &Presence::_offline);
}

void Presence::_online(qint64 userId) {
    const Json frame{{"t", "presence"}, {"userId", userId}, {"online", true}};
    for (const qint64 contact : _chats.contactsOf(userId)) {
        _hub.sendToUser(contact, frame);
    }
}

void Presence::_offline(qint64 userId) {
    // Taken once, so the stored time and the one contacts receive are the same.
    const qint64 at = nowMs();
    _users.setLastSeen(userId, at);
    const Json frame{{"t", "presence"}, {"userId", userId}, {"online", false}, {"lastSeenAt", at}};
    for (const qint64 contact : _chats.contactsOf(userId)) {
        _hub.sendToUser(contact, frame);
    }
}

} // namespace tazu::server
