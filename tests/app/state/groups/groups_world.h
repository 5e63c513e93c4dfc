#pragma once

#include "app/state/chats/chats_world.h"

#include "app/state/groups_model.h"
#include "protocol/api_error.h"

#include <functional>

namespace tazu::test {

// Signed-in clients with their groups, and what the server sent and heard.
class GroupsWorld : public ChatsWorld {
protected:
    // A group made by `owner` with `members`, once every member lists it.
    qint64 group(TazuClient &owner, const QString &title, const QList<TazuClient *> &members);
    // Waits until the client lists (or no longer lists) the chat.
    [[nodiscard]] static bool waitListed(TazuClient &client, qint64 chatId, bool listed = true);
    // The texts of the chat's thread once it holds `text`; opens the thread first.
    [[nodiscard]] static bool waitText(TazuClient &client, qint64 chatId, const QString &text);
    [[nodiscard]] static std::optional<GroupMemberDto> memberOf(const TazuClient &client, qint64 chatId, qint64 userId);

    // Outgoing frames of type `t` to that user since `since` in the frame log.
    [[nodiscard]] int framesTo(const QString &t, qint64 userId, qint64 since = 0);
    // Where the frame and request logs go on from now.
    [[nodiscard]] qint64 frameMark();
    [[nodiscard]] qint64 requestMark();
    // Requests of the REST log that the server answered with this status.
    [[nodiscard]] int answered(const Json &log, const QString &method, const QString &path, int status);

    // The ApiError a call ends with; a test failure when it ends otherwise.
    [[nodiscard]] static ApiError refusal(const std::function<void()> &call);
};

} // namespace tazu::test
