/*
 * Throttles the typing frames this device sends and keeps one expiring indicator per chat for the
 * frames it receives. Both directions use the steady clock, so changes of the wall clock do not
 * matter. A received frame stores a deadline that typingIn checks on each read, while a timer
 * drops expired entries and emits changed() so views redraw. The timer runs only while it has
 * entries to watch: onTyping starts it and _prune or clear stops it.
 */
#include "app/state/typing_indicators.h"

#include "app/account/account_context.h"
#include "app/net/realtime.h"

namespace tazu {

namespace {

using Clock = std::chrono::steady_clock;

const QString kCancel = QStringLiteral("cancel");

} // namespace

TypingIndicators::TypingIndicators(AccountContext &account, TypingTimings timings)
    : _account(account), _timings(timings) {
    _typingTimer.setInterval(_timings.prune);
    connect(&_typingTimer, &QTimer::timeout, this, &TypingIndicators::_prune);
}

void TypingIndicators::sendTyping(qint64 chatId) {
    const auto now = Clock::now();
    const auto last = _typingSent.constFind(chatId);
    // With the default 3 s, keystrokes at 0, 1, 2 and 3 s send at 0 and 3: a gap equal to the
    // throttle passes.
    if (last != _typingSent.cend() && now - *last < _timings.throttle) {
        return;
    }
    _typingSent.insert(chatId, now);
    if (Realtime *realtime = _account.realtime()) {
        realtime->send(Json{{"t", "typing"}, {"chatId", chatId}, {"kind", "text"}});
    }
}

void TypingIndicators::onTyping(qint64 chatId, qint64 userId, const QString &kind) {
    if (kind == kCancel) {
        _typing.remove(chatId);
    } else {
        // A further frame replaces the entry and moves its deadline: with the default 6 s, frames
        // at 0 and 3 s show until 9 s.
        _typing.insert(chatId, TypingInfo{userId, kind, Clock::now() + _timings.expiry});
        if (!_typingTimer.isActive()) {
            _typingTimer.start();
        }
    }
    emit changed();
}

std::optional<TypingInfo> TypingIndicators::typingIn(qint64 chatId) const {
    const auto found = _typing.constFind(chatId);
    if (found == _typing.cend() || found->until < Clock::now()) {
        return std::nullopt;
    }
    return *found;
}

void TypingIndicators::remove(qint64 chatId) {
    // The timer is left running; if this was the last entry, the next _prune stops it without
    // emitting.
    _typing.remove(chatId);
}

void TypingIndicators::clear() {
    _typing.clear();
    _typingSent.clear();
    _typingTimer.stop();
}

void TypingIndicators::_prune() {
    const auto now = Clock::now();
    // The same strict comparison as in typingIn, so no entry is dropped that a read at that moment
    // would still show.
    const bool removed = _typing.removeIf([now](const auto &entry) { return entry.value().until < now; }) > 0;
    if (_typing.isEmpty()) {
        _typingTimer.stop();
    }
    if (removed) {
        emit changed();
    }
}

} // namespace tazu
