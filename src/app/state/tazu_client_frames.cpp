// The dispatch of the frames the server pushes over the realtime socket.

#include "app/state/tazu_client.h"

#include "app/media/media_service.h"
#include "app/state/chat_folders_model.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/stickers_model.h"
#include "app/state/users_model.h"
#include "app/state/vault_model.h"
#include "app/update/update_model.h"
#include "protocol/api_error.h"
#include "protocol/incoming_frames.h"
#include "util/detached.h"

#include <QDateTime>

#include <limits>

namespace tazu {

void TazuClient::_handleFrame(const J &frame, std::shared_ptr<bool> firstHello) {
    // Not awaited: a frame whose handler waits must not hold back the next.
    _runFrame(frame, std::move(firstHello));
}

QCoro::Task<void> TazuClient::_runFrame(J frame, std::shared_ptr<bool> firstHello) {
    QString type;
    try {
        type = frame.strOrNull("t").value_or(QString());
    } catch (const FormatError &) {
        // _onFrame refuses it with the reader's own error.
    }
    try {
        co_await _onFrame(frame, *firstHello);
        if (type == QLatin1String("hello")) {
            *firstHello = false;
        }
    } catch (...) {
        reportDetachedFailure(QStringLiteral("кадр ") + type, std::current_exception());
    }
}

QCoro::Task<void> TazuClient::_onFrame(J frame, bool firstHello) {
    QPointer<TazuClient> self(this);
    const qint64 scope = _generation;
    const std::optional<QString> t = frame.strOrNull("t");
    if (!t) {
        co_return;
    }
    const QString &type = *t;
    if (type == QLatin1String("hello")) {
        co_await _onHello(frame, firstHello, scope);
    } else if (type == QLatin1String("message") || type == QLatin1String("message_edit")) {
        const MessageFrame f = MessageFrame::fromJson(frame);
        co_await _chats->onMessage(f.m, type == QLatin1String("message_edit"));
    } else if (type == QLatin1String("message_delete")) {
        const MessageDeleteFrame f = MessageDeleteFrame::fromJson(frame);
        _chats->onDelete(f.chatId, f.id);
    } else if (type == QLatin1String("media_deleted")) {
        const MediaDeletedFrame f = MediaDeletedFrame::fromJson(frame);
        co_await _media->forget(f.id);
    } else if (type == QLatin1String("read")) {
        const ReadFrame f = ReadFrame::fromJson(frame);
        _chats->onRead(f.chatId, f.userId, f.upTo);
    } else if (type == QLatin1String("typing")) {
        const TypingFrame f = TypingFrame::fromJson(frame);
        _chats->onTyping(f.chatId, f.userId, f.kind);
    } else if (type == QLatin1String("presence")) {
        const PresenceFrame f = PresenceFrame::fromJson(frame);
        _users->onPresence(f.userId, f.online, f.lastSeenAt);
    } else if (type == QLatin1String("chat")) {
        const ChatFrame f = ChatFrame::fromJson(frame);
        _chats->onChat(f.chat);
    } else if (type == QLatin1String("chat_gone")) {
        const ChatGoneFrame f = ChatGoneFrame::fromJson(frame);
        co_await _groups->onGone(f.chatId);
    } else if (type == QLatin1String("reaction")) {
        const ReactionFrame f = ReactionFrame::fromJson(frame);
        co_await _chats->onReaction(f.chatId, f.messageId, f.userId, f.reaction);
    } else if (type == QLatin1String("signal")) {
        _queueSignal(frame);
    } else if (type == QLatin1String("vault")) {
        co_await _vault->load();
        if (self && _generation == scope) {
            co_await _e2e->onVaultChanged();
        }
    } else if (type == QLatin1String("release")) {
        const ReleaseFrame f = ReleaseFrame::fromJson(frame);
        startDetached(_updates->onAnnounced(f.version), QStringLiteral("проверка обновления"));
    } else if (type == QLatin1String("user_blob")) {
        const UserBlobFrame f = UserBlobFrame::fromJson(frame);
        if (f.name == QLatin1String("stickers")) {
            co_await _stickers->load();
        } else if (f.name == QLatin1String("chats")) {
            co_await _folders->load();
        }
    } else if (type == QLatin1String("user")) {
        co_await _onUserFrame(frame);
    }
}

QCoro::Task<void> TazuClient::_onHello(J frame, bool firstHello, qint64 scope) {
    QPointer<TazuClient> self(this);
    const HelloFrame hello = HelloFrame::fromJson(frame);
    _me = hello.me;
    if (hello.now) {
        // The server's time is any 64-bit value: the difference saturates instead of overflowing.
        qint64 skew = 0;
        if (__builtin_sub_overflow(QDateTime::currentMSecsSinceEpoch(), *hello.now, &skew)) {
            skew = *hello.now < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        }
        _clockSkew = skew;
    }
    emit changed();
    if (!_e2e->ready()) {
        // Everything loads again; a load already running is joined.
        std::optional<ApiError> failure;
        try {
            co_await _loadAll();
        } catch (const ApiError &error) {
            failure = error;
        }
        if (!failure && self && _generation == scope) {
            // Whom the lists did not bring again.
            co_await _users->refreshPresence();
            co_return;
        }
        // A failure of an account that is gone, or during an account change, is no one's to act on.
        if (!failure || !self || _generation != scope || _busy > 0) {
            co_return;
        }
        if (failure->status() == 401) {
            co_await _logout(false);
            co_return;
        }
        _lastError = failure->message();
        emit changed();
        co_return;
    }
    if (!firstHello) {
        // A reconnect: what the socket missed meanwhile.
        _e2e->resume();
        co_await _chats->catchUp();
        // The presence the socket missed meanwhile, for whom the chat list did not bring it.
        if (self && _generation == scope) {
            co_await _users->refreshPresence();
        }
    }
}

QCoro::Task<void> TazuClient::_onUserFrame(J frame) {
    const UserFrame f = UserFrame::fromJson(frame);
    // The own account's identity is the vault's; a frame that says otherwise changes nothing.
    if (_e2e->refusesProfile(f.user)) {
        co_return;
    }
    if (_me && _me->user.id == f.user.id) {
        MeDto me = *_me;
        me.user = f.user;
        _me = std::move(me);
        emit changed();
    }
    _users->onUser(f.user);
    co_await _e2e->noteProfile(f.user);
}

} // namespace tazu
