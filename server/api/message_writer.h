#pragma once

#include "protocol/j.h"

namespace tazu::server {

struct MessageView;
struct ReactionRow;

// MessageDto as one device sees it: its own envelope, its user's record;
// a deleted message as a tombstone without content.
class MessageWriter final {
public:
    MessageWriter() = delete;

    [[nodiscard]] static Json message(const MessageView &view);
    // ReactionDto
    [[nodiscard]] static Json reactionJson(const ReactionRow &reaction);
};

} // namespace tazu::server
