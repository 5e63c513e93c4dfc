/*
 * Turns a chat row into the JSON one recipient may see. Both public methods go through _build,
 * which joins the member rows, the last visible message and the user record; the list then sorts
 * the results by the last message id that _build returns beside the JSON. Nothing is cached, so
 * each call shows the stores as they are at that moment.
 */
#include "api/chat_writer.h"

#include "api/message_writer.h"
#include "api/wire_writer.h"
#include "clock.h"
#include "protocol/group_rules.h"
#include "store/chat_store.h"
#include "store/message_store.h"
#include "store/user_store.h"

#include <algorithm>

namespace tazu::server {

Json ChatWriter::chat(const ChatRow &chat, const Caller &recipient) const {
    return _build(chat, recipient).json;
}

Json ChatWriter::chatList(const Caller &recipient) const {
    QList<std::pair<Built, qint64>> built;
    for (const qint64 chatId : _chats.chatsOf(recipient.userId)) {
        // A chat that is gone by the time its row is read is skipped, not reported.
        if (const auto chat = _chats.byId(chatId)) {
            built.append({_build(*chat, recipient), chat->createdAt});
        }
    }
    // A chat without a visible message keeps the id 0 and so sinks below the others; the creation
    // time then orders such chats among themselves.
    std::stable_sort(built.begin(), built.end(), [](const auto &a, const auto &b) {
        if (a.first.lastMessageId != b.first.lastMessageId) {
            return a.first.lastMessageId > b.first.lastMessageId;
        }
        return a.second > b.second;
    });
    Json list = Json::array();
    for (auto &[chat, createdAt] : built) {
        list.push_back(std::move(chat.json));
    }
    return list;
}

ChatWriter::Built ChatWriter::_build(const ChatRow &chat, const Caller &recipient) const {
    const QList<MemberRow> members = _chats.members(chat.id);
    const auto own = std::find_if(members.cbegin(), members.cend(),
                                  [&](const MemberRow &m) { return m.userId == recipient.userId; });
    // A recipient who is not among the members gets a default row, so the code below can read its
    // fields without a check.
    const MemberRow mine = own != members.cend() ? *own : MemberRow{};
    qint64 peerLastRead = 0;
    Json memberIds = Json::array();
    for (const auto &member : members) {
        memberIds.push_back(member.userId);
        if (member.userId != recipient.userId) {
            // The furthest mark of the others wins: with marks 10 and 25 the result is 25, meaning
            // that at least one of them has read that far.
            peerLastRead = std::max(peerLastRead, member.lastReadId);
        }
    }
    const bool group = chat.isGroup();
    if (!group && members.size() == 1) {
        peerLastRead = mine.lastReadId; // saved messages: one's own mark
    }

    Built built;
    Json &out = built.json;
    out = Json::object();
    out["id"] = chat.id;
    out["kind"] = chat.kind.toStdString();
    out["memberIds"] = std::move(memberIds);
    if (!group) {
        const auto peer = std::find_if(members.cbegin(), members.cend(),
                                       [&](const MemberRow &m) { return m.userId != recipient.userId; });
        // With no other member the recipient is their own peer.
        const qint64 peerId = peer != members.cend() ? peer->userId : recipient.userId;
        if (const auto user = _users.byId(peerId)) {
            out["peer"] = _wire.userPublic(*user);
        }
    }
    // seenFrom keeps messages from before the recipient's membership out of the preview.
    if (const auto last = _messages.last(chat.id, mine.seenFrom, recipient)) {
        out["lastMessage"] = MessageWriter::message(*last);
        built.lastMessageId = last->row.id;
    }
    // Counting starts at the later of the two bounds. A new member with lastReadId 0 and seenFrom
    // 40 counts from 40, so older history does not show as unread.
    out["unread"] = _messages.unread(chat.id, recipient.userId, std::max(mine.lastReadId, mine.seenFrom));
    out["lastReadId"] = mine.lastReadId;
    out["peerLastReadId"] = peerLastRead;
    if (group) {
        out["title"] = chat.title.toStdString();
    }
    // A mute time already past is still sent; the reader compares it with its own clock. The
    // posting ban below is sent only while it lasts.
    if (mine.mutedUntil != 0) {
        out["mutedUntil"] = mine.mutedUntil;
    }
    if (!group) {
        return built;
    }
    out["myRole"] = mine.role.toStdString();
    if (!chat.about.isEmpty()) {
        out["about"] = chat.about.toStdString();
    }
    if (chat.faceJson) {
        // Json::parse throws on malformed text, so the stored face and policy must be valid JSON,
        // or the whole answer fails.
        out["face"] = Json::parse(chat.faceJson->toStdString());
    }
    if (chat.policyJson) {
        out["policy"] = Json::parse(chat.policyJson->toStdString());
    }
    // The invite is shown only to roles that may manage the group; for others the field is absent.
    if (chat.invite && GroupRole::canManage(mine.role)) {
        out["invite"] = chat.invite->toStdString();
    }
    if (mine.silencedUntil > nowMs()) {
        out["silencedUntil"] = mine.silencedUntil;
    }
    return built;
}

} // namespace tazu::server
