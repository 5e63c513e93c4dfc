/*
 * Lets feed tests run without a server or a page around the feed. OfflineClient builds a client on
 * throwaway settings and the services over it, and chat() writes a thread straight into the
 * client's models. A view under test reaches those services through the providers, while
 * RecordingDelegate takes the place of the page and keeps what the view asks for as plain strings.
 * The members refer to one another, so the order in which they are declared matters.
 */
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

#include "app/data/secure_store.h"
#include "app/prefs.h"
#include "app/state/chats_model.h"

#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace tazu::test {

// Everything the page would do for its feed, written down.
class RecordingDelegate final : public FeedDelegate {
public:
    void feedMenu(const ChatThread::Message &m, QPoint, bool) override { calls.append("menu:" + QString::number(m->id)); }
    void feedReply(const ChatThread::Message &m) override { calls.append("reply:" + QString::number(m->id)); }
    // The emoji follows the id without a separator: 👍 on message 7 is kept as "react:7👍".
    void feedReact(const ChatThread::Message &m, const QString &emoji) override {
        calls.append("react:" + QString::number(m->id) + emoji);
    }
    void feedCall(const UserPublic &, bool video) override { calls.append(video ? "video" : "call"); }
    // Only the text of a key is kept, so a press that carries none leaves no trace.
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

    // Members are built in this order and destroyed in reverse: the notifier takes `calls`, and
    // the providers take all four services above them.
    CallManager calls;
    Notifier notifier;
    FileTransfers transfers;
    AppLock lock;
    Providers providers;
};

// A client that never signs in, on settings in a temporary folder, with
// chats and histories put straight into its models.
struct OfflineClient {
    OfflineClient()
        : client(std::make_unique<Prefs>(std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat)),
                 std::nullopt),
          services(client) {}

    // A chat in the list with a loaded history.
    std::shared_ptr<ChatThread> chat(const ChatDto &dto, QList<ChatThread::Message> messages) {
        client.chats().onChat(dto);
        std::shared_ptr<ChatThread> thread = client.chats().sharedThread(dto.id);
        thread->messages = std::move(messages);
        // A loaded thread with nothing more to come counts as complete, so a view has no reason to
        // ask for older messages.
        thread->loaded = true;
        thread->hasMore = false;
        return thread;
    }

    // Stands first because the client's settings file lies in it; the folder is removed only after
    // the services and the client are gone.
    QTemporaryDir dir;
    TazuClient client;
    FeedServices services;
};

} // namespace tazu::test
