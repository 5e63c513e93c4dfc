#pragma once

#include "app/state/chat_thread.h"

#include <QPoint>
#include <QString>

class QKeyEvent;

namespace tazu {

struct UserPublic;

// What the conversation page does for its feed: the operations a row
// starts that belong to the page, its menu and its composer.
class FeedDelegate {
public:
    virtual ~FeedDelegate() = default;

    // The message menu at a global point.
    virtual void feedMenu(const ChatThread::Message &message, QPoint global, bool mine) = 0;
    // A reply in the composer; offered only where the user may post.
    virtual void feedReply(const ChatThread::Message &message) = 0;
    virtual void feedReact(const ChatThread::Message &message, const QString &emoji) = 0;
    virtual void feedCall(const UserPublic &peer, bool video) = 0;
    // A key the feed received: typed into the composer.
    virtual void feedKey(QKeyEvent &event) = 0;
    virtual void feedOpenWallpaper(qint64 chatId) = 0;
    // The jump button shows or hides.
    virtual void feedJumpChanged(bool shown) = 0;
};

} // namespace tazu
