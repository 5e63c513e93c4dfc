// The receiving half of the engine: message keys from the cheapest source
// that has them, the opened-key cache, history records and gap reports.

#include "e2e/e2e_engine.h"

#include "crypto/crypto_exception.h"
#include "crypto/history_crypto.h"
#include "crypto/message_crypto.h"
#include "crypto/message_key_payload.h"
#include "crypto/signal/pre_key_store.h"
#include "crypto/signal/session_cipher.h"
#include "e2e/e2e_texts.h"
#include "protocol/api_error.h"
#include "protocol/message_requests.h"

#include <QTimer>

namespace tazu {

namespace {

// Compared with an exception's message in _decryptFrom: this text alone tells a missing session
// from other opening failures, so both must come from the same constant.
const QString kNoSession = QString::fromUtf8(cryptoText::noSession);

// This device's private pre-keys as a session opening looks them up; the
// signed pre-key replaced by the last rotation still answers.
class Store final : public PreKeyStore {
public:
    // Keeps a reference, not a copy: a Store must not outlive the state it reads. _decryptFrom
    // builds one just for the decrypt call.
    explicit Store(const DeviceState &state) : _state(state) {}

    [[nodiscard]] std::optional<DhKeyPair> signedPreKey(qint64 id) const override {
        if (_state.signedPreKey().id() == id) {
            return _state.signedPreKey().key();
        }
        const std::optional<SignedPreKey> &previous = _state.previousSignedPreKey();
        if (previous && previous->id() == id) {
            return previous->key();
        }
        return std::nullopt;
    }

    // Looks the key up without spending it. _decryptFrom removes it once the message has opened,
    // so a failed opening leaves it usable.
    [[nodiscard]] std::optional<DhKeyPair> oneTimePreKey(qint64 id) const override {
        const auto key = _state.oneTime().constFind(id);
        if (key == _state.oneTime().cend()) {
            return std::nullopt;
        }
        return key->key();
    }

private:
    const DeviceState &_state;
};

// The key a history record holds, when it also opens the message's body: a
// record of an earlier version of an edited message must not lock it.
std::optional<QByteArray> keyFromRecord(const QByteArray &historyKey, const QByteArray &record,
                                        const QByteArray &body, const MessageContext &context) {
    // Both openings must succeed. The second one's plaintext is dropped, since it serves only as
    // proof that the key fits this body; a crypto failure in either gives no key, and the caller
    // goes on to its next source.
    try {
        QByteArray key = HistoryCrypto::open(historyKey, record, context);
        (void)MessageCrypto::open(key, body, context);
        return key;
    } catch (const TazuCryptoException &) {
        return std::nullopt;
    }
}

} // namespace

// Built only from values known before the server answers, so send() can seal under the same
// context that a reader rebuilds here. Neither the message id nor the edit time is part of it,
// which lets edit() reuse it for a later version.
MessageContext E2eEngine::contextOf(const MessageDto &message) {
    return MessageContext{message.chatId, message.senderId, message.clientId};
}

QByteArray E2eEngine::openBody(const QByteArray &messageKey, const MessageDto &message) {
    return MessageCrypto::open(messageKey, message.body, contextOf(message));
}

// Message 42 is cached as "42:0" while unedited and as "42:1700" once edited at 1700. Each version
// has its own key, so an edit must miss the entry of the version before it.
QString E2eEngine::_cacheId(const MessageDto &message) {
    return QStringLiteral("%1:%2").arg(message.id).arg(message.editedAt.value_or(0));
}

// Also called by _sendSealed, so a message sent from here is found in the cache and needs no
// envelope.
void E2eEngine::_remember(const MessageDto &message, const QByteArray &key) {
    _openedKeys.put(_cacheId(message), key);
}

// Tries the cache, then the message's own history record, then the envelope. Only the envelope
// changes session state, so only that step goes through _locked. Empty means there is nothing to
// open or no key was supplied; an envelope that fails to open throws instead.
QCoro::Task<std::optional<QByteArray>> E2eEngine::messageKey(MessageDto message) {
    if (message.deleted || message.body.isEmpty()) {
        co_return std::nullopt;
    }
    if (std::optional<QByteArray> cached = _openedKeys.find(_cacheId(message))) {
        co_return cached;
    }
    // A record that does not fit is no error: the envelope below may still hold the right key.
    if (message.history) {
        if (std::optional<QByteArray> key =
                keyFromRecord(_vault.history(), *message.history, message.body, contextOf(message))) {
            _remember(message, *key);
            co_return key;
        }
    }
    if (!message.key || !message.senderDevice) {
        co_return std::nullopt;
    }
    auto self = shared_from_this();
    auto action = _withGapReport(_locked([self, message] { return self->_openEnvelope(message); }));
    co_return co_await std::move(action);
}

// Must run inside _locked, because it advances a session and then saves the state.
QCoro::Task<std::optional<QByteArray>> E2eEngine::_openEnvelope(MessageDto message) {
    // An earlier queued call may have opened it meanwhile: an envelope opens once.
    if (std::optional<QByteArray> cached = _openedKeys.find(_cacheId(message))) {
        co_return cached;
    }
    DeviceState &state = _s();
    const MessageContext context = contextOf(message);
    // The envelope may already be spent while its key is no longer cached. The record queued for
    // upload then still gives the key back.
    for (const DeviceState::QueuedHistory &queued : state.pendingHistory().value(message.chatId)) {
        if (queued.messageId != message.id) {
            continue;
        }
        if (std::optional<QByteArray> key = keyFromRecord(_vault.history(), queued.record, message.body, context)) {
            _remember(message, *key);
            co_return key;
        }
    }
    const MessageKeyPayload payload =
        MessageKeyPayload::parse(_decryptFrom(message.senderId, *message.senderDevice, *message.key));
    // Ties the key to this very body: an envelope delivered along with another message's body is
    // refused before its key is cached or queued.
    if (!payload.matches(message.body)) {
        throw TazuCryptoException(cryptoText::keyForOtherMessage);
    }
    _remember(message, payload.key());
    QList<DeviceState::QueuedHistory> &queue = _s().pendingHistory()[message.chatId];
    // Keeps at most one queued record per message, so after an edit the newer version's key
    // replaces the older one.
    queue.removeIf([&message](const DeviceState::QueuedHistory &queued) { return queued.messageId == message.id; });
    queue.append({message.id, HistoryCrypto::seal(_vault.history(), payload.key(), context)});
    // Stores the advanced session and the queued record together. The envelope cannot be opened a
    // second time, so the record has to survive along with the session step that used it up.
    co_await _save();
    _scheduleFlush(_timings.historyFlush);
    co_return payload.key();
}

QCoro::Task<std::optional<QByteArray>> E2eEngine::openSignal(qint64 userId, qint64 deviceId, QByteArray data) {
    auto self = shared_from_this();
    auto action =
        _withGapReport(_locked([self, userId, deviceId, data] { return self->_openSignal(userId, deviceId, data); }));
    co_return co_await std::move(action);
}

// Unlike a message key, a signal that fails to decrypt yields an empty result instead of an
// exception. The device noted for a missing session is still reported by _withGapReport.
QCoro::Task<std::optional<QByteArray>> E2eEngine::_openSignal(qint64 userId, qint64 deviceId, QByteArray data) {
    std::optional<QByteArray> plain;
    try {
        plain = _decryptFrom(userId, deviceId, data);
    } catch (const TazuCryptoException &) {
        co_return std::nullopt;
    }
    // Nothing is queued here, but the opening has moved the session on and may have spent a
    // one-time pre-key.
    co_await _save();
    co_return plain;
}

// Changes the state in memory only; the callers save it. The order matters: refuse a foreign own
// identity, decrypt, spend the one-time pre-key, and only then record the sender's identity.
QByteArray E2eEngine::_decryptFrom(qint64 userId, qint64 deviceId, const QByteArray &data) {
    DeviceState &state = _s();
    const QString key = DeviceState::sessionKey(userId, deviceId);
    const std::optional<IdentityPublic> sender = SessionCipher::senderIdentity(data);
    // Refused before anything is opened or spent: a first message that claims
    // the own account under another identity than the vault's is forged.
    if (sender && _ownGuard.refuses(userId, *sender, e2eText::fromFirstMessage)) {
        throw TazuCryptoException(e2eText::foreignOwnIdentity);
    }
    // The record is made empty when absent, and removed again when an
    // opening fails and leaves it without any session.
    const auto dropIfEmpty = [&state, &key] {
        // Looks the record up afresh and erases it only when empty, so a failed opening never
        // costs a device its existing sessions.
        const auto record = state.sessions().find(key);
        if (record != state.sessions().end() && record->isEmpty()) {
            state.sessions().erase(record);
        }
    };
    SessionDecrypted decrypted;
    try {
        decrypted = SessionCipher::decrypt(_vault.identity(), state.sessions()[key], Store(state), data);
    } catch (const TazuCryptoException &e) {
        // Only a missing session is noted for a report, and each device once; damaged or forged
        // data is not a gap. _withGapReport empties the list afterwards.
        if (e.message() == kNoSession && !_noSession.contains(deviceId)) {
            _noSession.append(deviceId);
        }
        dropIfEmpty();
        throw;
    } catch (...) {
        dropIfEmpty();
        throw;
    }
    // Spent only after a successful opening, so bytes that fail to decrypt cannot use up pre-keys.
    if (decrypted.oneTimePreKeyId) {
        state.removeOneTime(*decrypted.oneTimePreKeyId);
    }
    // Noted only now that the message has proved it holds that identity:
    // forged bytes must not drop anybody's sessions or verified mark.
    if (sender && _noteIdentity(userId, *sender)) {
        // The record keeps the old identity's sessions as earlier ones;
        // nothing of that identity may be opened any more.
        auto record = state.sessions().find(key);
        if (record != state.sessions().end() && record->current()) {
            QList<DeviceSession> kept;
            for (const DeviceSession &session : record->previous()) {
                if (session.identity() == *sender) {
                    kept.append(session);
                }
            }
            *record = SessionRecord(*record->current(), kept);
        }
    }
    return std::move(decrypted.plain);
}

// Only ever brings a flush forward. With 5 s left, a delay of 2 s restarts the timer, while one of
// 10 s changes nothing. After closing, no timer is started.
void E2eEngine::_scheduleFlush(std::chrono::milliseconds delay) {
    if (!_closed && (!_flushTimer->isActive() || _flushTimer->remainingTimeAsDuration() > delay)) {
        _flushTimer->start(delay);
    }
}

// Doubles the wait after each failure up to the maximum, and a success resets it. With a first
// delay of 10 s and a maximum of 60 s, failures in a row ask for 10, 20, 40, 60 and 60 s.
void E2eEngine::_afterFlush(bool failed) {
    if (!failed) {
        _historyRetry = _timings.historyRetryFirst;
        return;
    }
    _scheduleFlush(_historyRetry);
    _historyRetry = std::min(_historyRetry * 2, _timings.historyRetryMax);
}

// Uploads from a snapshot, so that _locked is held only for copying and dequeuing and not during
// the network requests.
QCoro::Task<void> E2eEngine::flushHistory() {
    if (_closed) {
        co_return;
    }
    auto self = shared_from_this();
    QMap<qint64, QList<DeviceState::QueuedHistory>> copy;
    try {
        auto action = _locked([self] { return self->_historySnapshot(); });
        copy = co_await std::move(action);
    } catch (const StateError &) {
        // Closing while the snapshot waits its turn is a normal end; any other state error goes to
        // the caller.
        if (_closed) {
            co_return;
        }
        throw;
    }
    bool failed = false;
    for (auto chat = copy.cbegin(); chat != copy.cend(); ++chat) {
        // One chat's failure does not stop the others. Its queue stays whole, so batches that did
        // get through are sent again with the next flush.
        if (!co_await _uploadHistory(chat.key(), chat.value())) {
            failed = true;
            continue;
        }
        QSet<qint64> uploaded;
        for (const DeviceState::QueuedHistory &item : chat.value()) {
            uploaded.insert(item.messageId);
        }
        try {
            auto action =
                _locked([self, chatId = chat.key(), uploaded] { return self->_dequeueHistory(chatId, uploaded); });
            co_await std::move(action);
        } catch (const std::exception &) {
            // Left queued: uploaded again later, which the server takes as a replacement.
        }
    }
    _afterFlush(failed);
}

QCoro::Task<QMap<qint64, QList<DeviceState::QueuedHistory>>> E2eEngine::_historySnapshot() {
    QMap<qint64, QList<DeviceState::QueuedHistory>> copy;
    const auto &pending = _s().pendingHistory();
    for (auto chat = pending.cbegin(); chat != pending.cend(); ++chat) {
        if (!chat.value().isEmpty()) {
            copy.insert(chat.key(), chat.value());
        }
    }
    co_return copy;
}

// True means the chat's records may leave the queue. They go in slices of historyBatch: if that
// were 100, 250 records would make requests of 100, 100 and 50.
QCoro::Task<bool> E2eEngine::_uploadHistory(qint64 chatId, QList<DeviceState::QueuedHistory> records) {
    const QString path = QStringLiteral("/api/chats/%1/history").arg(chatId);
    for (qsizetype i = 0; i < records.size(); i += historyBatch) {
        Json items = Json::array();
        for (qsizetype k = i; k < std::min(i + historyBatch, records.size()); ++k) {
            items.push_back(HistoryItem{records[k].messageId, records[k].record}.toJson());
        }
        Json body = Json::object();
        body["items"] = std::move(items);
        // -1 stands for success and 0 for a failure that brought no API error; otherwise it is the
        // status of the API error.
        int failedStatus = -1;
        try {
            co_await _put(path, std::move(body));
        } catch (const ApiError &e) {
            failedStatus = e.status();
        } catch (const std::exception &) {
            failedStatus = 0;
        }
        if (failedStatus >= 0) {
            // 404: the chat is gone or this user left it; the records have no use.
            co_return failedStatus == 404;
        }
    }
    co_return true;
}

QCoro::Task<void> E2eEngine::_dequeueHistory(qint64 chatId, QSet<qint64> messageIds) {
    auto &pending = _s().pendingHistory();
    const auto queue = pending.find(chatId);
    if (queue == pending.end()) {
        co_return;
    }
    queue->removeIf([&messageIds](const DeviceState::QueuedHistory &item) { return messageIds.contains(item.messageId); });
    // Drops the chat's entry along with its last record, so the stored map does not collect empty
    // queues.
    if (queue->isEmpty()) {
        pending.erase(queue);
    }
    co_await _save();
}

// A coroutine cannot await inside a catch handler, so the exception is held until the reports are
// done. By then the operation has finished, and the reports do not run under its lock.
QCoro::Task<std::optional<QByteArray>> E2eEngine::_withGapReport(QCoro::Task<std::optional<QByteArray>> operation) {
    auto self = shared_from_this();
    std::optional<QByteArray> result;
    std::exception_ptr failure;
    try {
        result = co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Empties the shared list before the first await, so a call that finishes meanwhile does not
    // report the same devices again.
    const QList<qint64> devices = std::exchange(_noSession, {});
    for (const qint64 device : devices) {
        co_await _reportNoSession(device);
    }
    // The caller gets the original exception; failed reports do not replace it, as
    // _reportNoSession handles them itself.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<void> E2eEngine::_reportNoSession(qint64 deviceId) {
    if (deviceId <= 0 || !_state || _closed || deviceId == _state->device() || _reported.contains(deviceId)) {
        co_return;
    }
    // Marked before the request goes out, so a second call arriving during the await returns at
    // the check above.
    _reported.insert(deviceId);
    bool retryLater = false;
    Json body = Json::object();
    body["device"] = deviceId;
    try {
        co_await _post(QStringLiteral("/api/devices/no-session"), std::move(body));
    } catch (const ApiError &e) {
        // A refusal is final; a server or connection failure is tried again
        // at a later report.
        retryLater = e.status() >= 500 || e.status() == 0;
    } catch (const std::exception &) {
        retryLater = true;
    }
    if (retryLater) {
        _reported.remove(deviceId);
    }
}

} // namespace tazu
