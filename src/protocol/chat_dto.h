#pragma once

#include "protocol/group_face.h"
#include "protocol/group_policy.h"
#include "protocol/message_dto.h"
#include "protocol/user_public.h"

#include <QList>

#include <optional>

namespace tazu {

// One chat of the chat list: a direct chat or a group.
struct ChatDto final {
    qint64 id = 0;
    QString kind; // "direct" or "group"; any text is accepted
    QList<qint64> memberIds;
    std::optional<UserPublic> peer;
    std::optional<MessageDto> lastMessage;
    qint64 unread = 0;
    qint64 lastReadId = 0;
    qint64 peerLastReadId = 0;
    std::optional<QString> title;
    qint64 mutedUntil = 0;
    std::optional<QString> myRole;
    QString about;
    GroupFace face;
    GroupPolicy policy;
    std::optional<QString> invite;
    qint64 silencedUntil = 0;

    [[nodiscard]] static ChatDto fromJson(const J &j);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] bool isGroup() const;
    [[nodiscard]] bool iCanManage() const;
    // Whether the group's rules (what may be posted, who may post) bind the
    // own account: a group it does not manage.
    [[nodiscard]] bool rulesBindMe() const;
    // Whether the chat is muted now (by the device's clock).
    [[nodiscard]] bool isMuted() const;
    // Whether the own account may post now (by the device's clock).
    [[nodiscard]] bool canPost() const;
    [[nodiscard]] bool canPostAt(qint64 nowMs) const;
    [[nodiscard]] ChatDto copyWith(std::optional<MessageDto> lastMessage = std::nullopt,
                                   std::optional<qint64> unread = std::nullopt,
                                   std::optional<qint64> lastReadId = std::nullopt,
                                   std::optional<qint64> peerLastReadId = std::nullopt) const;
};

} // namespace tazu
