#pragma once

#include "protocol/j.h"

#include <QString>

#include <optional>

namespace tazu {

class MessageContent;
struct ChatMessage;

// Whether a message may be sent on into another chat: a live, delivered
// text, or a media message whose file is uploaded.
[[nodiscard]] bool canForwardMessage(const ChatMessage &message);

// The one extra key of a forwarded copy: {"forward": {"name": ...}}, or an
// empty mark when the author is hidden or unknown. A copy of a copy keeps
// the first author, hidden or not.
[[nodiscard]] Json forwardingExtra(const MessageContent &content, const QString &authorName, bool hideAuthor);

// The "forwarded" line of a bubble, or nothing for a message not forwarded.
[[nodiscard]] std::optional<QString> forwardedLabel(const std::optional<MessageContent> &content);

} // namespace tazu
