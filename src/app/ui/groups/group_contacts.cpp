/*
 * Picks the invitable peers out of the chat list and returns copies of them in name order.
 */
#include "app/ui/groups/group_contacts.h"

#include "app/state/chats_model.h"
#include "protocol/chat_dto.h"

#include <algorithm>

namespace tazu {

QList<UserPublic> groupContacts(const ChatsModel &chats, const QSet<qint64> &except) {
    QList<UserPublic> contacts;
    for (const ChatDto &chat : chats.chats()) {
        if (chat.kind == QLatin1String("direct") && chat.peer && !except.contains(chat.peer->id) &&
            chat.peer->identity) {
            contacts.append(*chat.peer);
        }
    }
    // A stable sort keeps people whose lower-cased names are equal in the order of the chat list.
    std::stable_sort(contacts.begin(), contacts.end(), [](const UserPublic &a, const UserPublic &b) {
        return a.displayName.toLower() < b.displayName.toLower();
    });
    return contacts;
}

} // namespace tazu
