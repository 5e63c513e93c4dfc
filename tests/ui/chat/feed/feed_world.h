#pragma once

#include "fixtures/client_services.h"
#include "fixtures/offline_services.h"
#include "ui/support/backdrop.h"

#include "app/state/chats_model.h"
#include "app/ui/chat/feed/feed_delegate.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/feed/row_motion.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"

#include <QApplication>
#include <QPainter>
#include <QVariantAnimation>

#include <QKeyEvent>
#include <QWidget>

#include <memory>

namespace tazu::test {

// Everything the page would do for its feed, written down.
class RecordingDelegate final : public FeedDelegate {
public:
    void feedMenu(const ChatThread::Message &m, QPoint, bool) override { calls.append("menu:" + QString::number(m->id)); }
    void feedReply(const ChatThread::Message &m) override { calls.append("reply:" + QString::number(m->id)); }
    void feedReact(const ChatThread::Message &m, const QString &emoji) override {
        calls.append("react:" + QString::number(m->id) + emoji);
    }
    void feedCall(const UserPublic &, bool video) override { calls.append(video ? "video" : "call"); }
    void feedKey(QKeyEvent &event) override { keys += event.text(); }
    void feedOpenWallpaper(qint64 chatId) override { calls.append("wallpaper:" + QString::number(chatId)); }
    void feedJumpChanged(bool shown) override { jumps.append(shown); }

    QStringList calls;
    QString keys;
    QList<bool> jumps;
};

// Steps one of the kit's animations to a time, as frames would.
inline void stepTo(const Animation &animation, std::chrono::milliseconds at) {
    if (auto *driver = animation.findChild<QVariantAnimation *>()) {
        driver->setCurrentTime(int(at.count()));
    }
    QApplication::processEvents();
}

// A new row's entrance played to its end, so it stands where it stays.
inline void settleEntrance(const MessageFeedView &feed, const QString &key) {
    if (RowMotion *motion = feed.rowMotion(key); motion && motion->appear) {
        stepTo(motion->appear->animation(), MessageAppear::kDuration);
    }
}

// An offline client with chats and histories put straight into its models.
struct OfflineClient : OfflineServices {
    // A chat in the list with a loaded history.
    std::shared_ptr<ChatThread> chat(const ChatDto &dto, QList<ChatThread::Message> messages) {
        client.chats().onChat(dto);
        std::shared_ptr<ChatThread> thread = client.chats().sharedThread(dto.id);
        thread->messages = std::move(messages);
        thread->loaded = true;
        thread->hasMore = false;
        return thread;
    }
};

} // namespace tazu::test
