// The frames the server pushes over the realtime socket: the hello, and
// those that touch more than one model; the rest go through the router.

#include "app/state/tazu_client.h"

#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/users_model.h"
#include "app/state/vault_model.h"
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
    if (frame.strOrNull("t") == QLatin1String("hello")) {
        co_await _onHello(frame, firstHello, _generation);
    } else {
        co_await _router.route(std::move(frame));
    }
}

void TazuClient::_routeOwnFrames() {
    _router.on(QStringLiteral("signal"), [this](J frame) -> QCoro::Task<void> {
        _queueSignal(frame);
        co_return;
    });
    _router.on(QStringLiteral("vault"), [this](J) { return _onVaultFrame(); });
    _router.on(QStringLiteral("user"), [this](J frame) { return _onUserFrame(std::move(frame)); });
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

QCoro::Task<void> TazuClient::_onVaultFrame() {
    QPointer<TazuClient> self(this);
    const qint64 scope = _generation;
    co_await _vault->load();
    if (self && _generation == scope) {
        co_await _e2e->onVaultChanged();
    }
}

} // namespace tazu
