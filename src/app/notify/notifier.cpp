#include "app/notify/notifier.h"

#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"

#include <QDateTime>

namespace tazu {

namespace {

bool muted(const ChatDto &chat, qint64 now) {
    return chat.mutedUntil == -1 || chat.mutedUntil > now;
}

} // namespace

Notifier::Notifier(TazuClient &client, CallManager &calls, std::unique_ptr<NotifyPlatform> platform)
    : _client(client), _calls(calls), _platform(std::move(platform)) {
    connect(&_client.chats(), &ChatsModel::changed, this, &Notifier::_recount);
    _recount();
}

Notifier::~Notifier() = default;

QCoro::Task<void> Notifier::start() {
    // Desktop notifications and sounds come with the notification settings;
    // until then only the unread title is kept.
    co_return;
}

void Notifier::_recount() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 total = 0;
    for (const ChatDto &chat : _client.chats().chats()) {
        if (!muted(chat, now) && chat.unread > 0) {
            total += chat.unread;
        }
    }
    if (_published && total == _unreadTotal) {
        return;
    }
    _published = true;
    _unreadTotal = total;
    _platform->setUnread(total);
    emit changed();
}

void Notifier::attach(OpenChat open) {
    _open = std::move(open);
    if (_pendingTap) {
        const qint64 chatId = *std::exchange(_pendingTap, std::nullopt);
        _open(chatId);
    }
}

void Notifier::detach() {
    _open = nullptr;
}

void Notifier::tap(qint64 chatId) {
    if (_open) {
        _open(chatId);
    } else {
        _pendingTap = chatId;
    }
}

void Notifier::chatOpened(qint64) {
    // No desktop notification is raised yet, so none is withdrawn.
}

NotifyPermission Notifier::permission() const {
    return _platform->permission();
}

QCoro::Task<bool> Notifier::enable() {
    auto asking = _platform->requestPermission();
    const bool granted = co_await std::move(asking);
    if (granted) {
        // Push needs a server; on the desktop nothing more happens.
        (void)_client.api();
    }
    emit changed();
    co_return granted;
}

} // namespace tazu
