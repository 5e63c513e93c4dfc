#pragma once

#include "app/ui/chat/feed/message_motion.h"
#include "app/ui/chat/feed/swipe_to_reply.h"

#include <memory>

namespace tazu {

// The motion and swipe of one feed row; kept by row key, so a row made
// again for new content keeps them.
struct RowMotion final {
    // Deleted at the next turn: a row may go from within its own frame.
    template <class T> static void drop(std::unique_ptr<T> &part) {
        if (part) {
            part.release()->deleteLater();
        }
    }

    RowMotion() = default;
    RowMotion(const RowMotion &) = delete;
    RowMotion &operator=(const RowMotion &) = delete;
    ~RowMotion() {
        drop(appear);
        drop(vanish);
        drop(swipe);
    }

    std::unique_ptr<MessageAppear> appear;
    std::unique_ptr<MessageVanish> vanish;
    // Only on a row with a reply action.
    std::unique_ptr<SwipeToReply> swipe;
};

} // namespace tazu
