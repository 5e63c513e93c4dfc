/*
 * Builds the realtime frames for chats and messages and hands them to the hub. Recipients and chat
 * rows are read from the store at the time of the call, so a caller should commit its changes
 * first. Frames that depend on the reader are built in a callback that receives the target device
 * as a Caller.
 */
#include "api/fanout.h"

#include "api/chat_writer.h"
#include "api/message_writer.h"
#include "realtime/hub.h"
#include "store/chat_store.h"
#include "store/message_store.h"

namespace tazu::server {

// Sends nothing when the chat no longer exists.
void Fanout::chat(qint64 chatId, const QList<qint64> &userIds) {
    const auto chat = _chats.byId(chatId);
    if (!chat) {
        return;
    }
    _hub.sendPerDevice(userIds, [&](const Caller &to) {
        return Json{{"t", "chat"}, {"chat", _chatWriter.chat(*chat, to)}};
    });
}

void Fanout::chatToMembers(qint64 chatId) {
    chat(chatId, _chats.memberIds(chatId));
}

void Fanout::chatGone(qint64 chatId, qint64 userId) {
    _hub.sendToUser(userId, Json{{"t", "chat_gone"}, {"chatId", chatId}});
}

void Fanout::toMembers(qint64 chatId, const Json &frame) {
    for (const qint64 userId : _chats.memberIds(chatId)) {
        _hub.sendToUser(userId, frame);
    }
}

void Fanout::message(const char *type, const MessageRow &row, const SealedVersion &version) {
    _hub.sendPerDevice(_chats.memberIds(row.chatId), [&](const Caller &to) {
        MessageView view{row, std::nullopt, std::nullopt, {}};
        // A device without an entry in version.keys still gets the message, only without a key.
        if (const auto key = version.keys.constFind(to.deviceId); key != version.keys.cend()) {
            view.key = *key;
        }
        if (to.userId == row.senderId) {
            view.history = version.history;
        }
        return Json{{"t", type}, {"m", MessageWriter::message(view)}};
    });
}

} // namespace tazu::server
