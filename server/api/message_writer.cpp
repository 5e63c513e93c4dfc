/*
 * Builds the JSON of messages and reactions, with binary fields as base64. Optional parts are left
 * out instead of being written as null, so a reader must test whether a key is present.
 */
#include "api/message_writer.h"

#include "store/message_store.h"

namespace tazu::server {

Json MessageWriter::message(const MessageView &view) {
    const MessageRow &row = view.row;
    Json out = Json::object();
    out["id"] = row.id;
    out["chatId"] = row.chatId;
    out["senderId"] = row.senderId;
    out["senderDevice"] = row.senderDevice;
    out["clientId"] = row.clientId.toStdString();
    // A tombstone keeps its ids and times but carries no body, envelope or history record.
    if (!row.deleted) {
        out["body"] = b64e(row.body).toStdString();
        // Empty when the viewing device has no envelope for this version.
        if (view.key) {
            out["key"] = b64e(*view.key).toStdString();
        }
        if (view.history) {
            out["history"] = b64e(*view.history).toStdString();
        }
    }
    out["createdAt"] = row.createdAt;
    if (row.editedAt) {
        out["editedAt"] = *row.editedAt;
    }
    // Returning here keeps reactions off a deleted message.
    if (row.deleted) {
        out["deleted"] = true;
        return out;
    }
    if (!view.reactions.isEmpty()) {
        Json reactions = Json::array();
        for (const auto &reaction : view.reactions) {
            reactions.push_back(reactionJson(reaction));
        }
        out["reactions"] = std::move(reactions);
    }
    return out;
}

Json MessageWriter::reactionJson(const ReactionRow &reaction) {
    return Json{{"userId", reaction.userId},
                {"envelope", b64e(reaction.envelope).toStdString()},
                {"at", reaction.at}};
}

} // namespace tazu::server
