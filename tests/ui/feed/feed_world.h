#pragma once

#include "app/calls/call_manager.h"
#include "app/lock/app_lock.h"
#include "app/notify/notifier.h"
#include "app/p2p/file_transfers.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/feed_delegate.h"
#include "app/ui/chat/message_feed_view.h"
#include "app/ui/root/providers.h"
#include "app/ui/shell/desktop_notify_platform.h"
#include "fixtures/quiet_effects.h"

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

// The services a screen reaches, over one client.
struct FeedServices {
    explicit FeedServices(TazuClient &client)
        : calls(client), notifier(client, calls, std::make_unique<DesktopNotifyPlatform>()), transfers(client),
          lock(client.prefs()), providers(calls, client, transfers, lock, notifier, std::make_unique<QuietEffects>()) {}

    CallManager calls;
    Notifier notifier;
    FileTransfers transfers;
    AppLock lock;
    Providers providers;
};

} // namespace tazu::test
