// The sending half of the engine: message keys sealed for every device of a
// chat, delivery with its retries, peer signals.

#include "e2e/e2e_engine.h"

#include "crypto/crypto_exception.h"
#include "crypto/history_crypto.h"
#include "crypto/media_crypto.h"
#include "crypto/message_crypto.h"
#include "crypto/message_key_payload.h"
#include "crypto/signal/pre_key_bundle.h"
#include "crypto/signal/session_cipher.h"
#include "e2e/e2e_texts.h"
#include "protocol/api_error.h"
#include "protocol/message_requests.h"
#include "protocol/pre_key_bundle_dto.h"

#include <QStringList>

#include <algorithm>

namespace tazu {

namespace {

const QString kDevicesCode = QStringLiteral("devices");

// The devices of `userId` in a device map; none when the user is not listed.
QList<qint64> devicesOfUser(const DeviceMap &map, qint64 userId) {
    for (const DeviceMapEntry &entry : map) {
        if (entry.userId == userId) {
            return entry.deviceIds;
        }
    }
    return {};
}

void addDevice(DeviceMap &map, qint64 userId, qint64 deviceId) {
    for (DeviceMapEntry &entry : map) {
        if (entry.userId == userId) {
            entry.deviceIds.append(deviceId);
            return;
        }
    }
    map.append(DeviceMapEntry{userId, {deviceId}});
}

// The device id of a session key "user:device".
qint64 deviceOfSessionKey(const QString &key) {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    return colon < 0 ? 0 : QStringView(key).sliced(colon + 1).toLongLong();
}

} // namespace

QCoro::Task<MessageDto> E2eEngine::send(qint64 chatId, QString clientId, QList<qint64> mentions, QByteArray body) {
    auto self = shared_from_this();
    const QByteArray key = MediaCrypto::newKey();
    const MessageContext context{chatId, _userId, clientId};
    SendMessageRequest request;
    request.clientId = clientId;
    request.body = MessageCrypto::seal(key, body, context);
    request.history = HistoryCrypto::seal(_vault.history(), key, context);
    request.mentions = std::move(mentions);
    const QByteArray payload = MessageKeyPayload::forBody(key, request.body).bytes();
    Post post = [self, path = QStringLiteral("/api/chats/%1/messages").arg(chatId),
                 request = std::move(request)](const Envelopes &envelopes) {
        SendMessageRequest withKeys = request;
        withKeys.keys = envelopes;
        return self->_post(path, withKeys.toJson());
    };
    co_return co_await _sendSealed(chatId, key, payload, std::move(post));
}

QCoro::Task<MessageDto> E2eEngine::edit(QList<qint64> mentions, MessageDto message, QByteArray body) {
    auto self = shared_from_this();
    // Every version has its own key, bound to the message as first sent.
    const QByteArray key = MediaCrypto::newKey();
    const MessageContext context = contextOf(message);
    EditMessageRequest request;
    request.body = MessageCrypto::seal(key, body, context);
    request.history = HistoryCrypto::seal(_vault.history(), key, context);
    request.mentions = std::move(mentions);
    const QByteArray payload = MessageKeyPayload::forBody(key, request.body).bytes();
    Post post = [self, path = QStringLiteral("/api/chats/%1/messages/%2").arg(message.chatId).arg(message.id),
                 request = std::move(request)](const Envelopes &envelopes) {
        EditMessageRequest withKeys = request;
        withKeys.keys = envelopes;
        return self->_put(path, withKeys.toJson());
    };
    co_return co_await _sendSealed(message.chatId, key, payload, std::move(post));
}

QCoro::Task<MessageDto> E2eEngine::_sendSealed(qint64 chatId, QByteArray key, QByteArray payload, Post post) {
    auto self = shared_from_this();
    const MessageDto sent = MessageDto::fromJson(co_await _deliver(chatId, std::move(payload), std::move(post)));
    _remember(sent, key);
    co_return sent;
}

QCoro::Task<J> E2eEngine::_deliver(qint64 chatId, QByteArray payload, Post post) {
    auto self = shared_from_this();
    for (int attempt = 1;; ++attempt) {
        std::optional<Envelopes> envelopes;
        while (!envelopes) {
            // Taken before sealing: a release while it runs is not missed.
            const Completer<> released = _released;
            auto sealing = _locked([self, chatId, payload] { return self->_sealForChat(chatId, payload); });
            envelopes = co_await std::move(sealing);
            if (!envelopes) {
                // A verified contact's identity changed: the key waits for the user's word.
                co_await released;
            }
        }
        std::optional<Json> details;
        try {
            co_return co_await post(*envelopes);
        } catch (const ApiError &e) {
            if (e.code() != kDevicesCode) {
                throw;
            }
            details = e.details().value_or(Json::object());
        }
        // The chat's devices changed: list them again. Devices that lost their
        // session with this one ("reset") get a new one from a fresh bundle.
        // Devices that are no longer in the chat ("extra") just drop out of
        // the new list. Neither loses its sessions: messages those devices
        // sent before, here or in other chats, still open only with them.
        _chatDevices.remove(chatId);
        const QSet<qint64> reset = _deviceIds(jsonField(*details, "reset"));
        if (!reset.isEmpty()) {
            auto retiring = _locked([self, reset] { return self->_retireSessions(reset); });
            co_await std::move(retiring);
        }
        if (attempt == deliveryAttempts) {
            throw ApiError(409, kDevicesCode, QString::fromUtf8(e2eText::deliveryFailed));
        }
    }
}

QCoro::Task<std::optional<E2eEngine::Envelopes>> E2eEngine::_sealForChat(qint64 chatId, QByteArray payload) {
    (void)_s(); // nothing to ask the server before a start
    const DeviceMap devices = _shownMembersOnly(chatId, co_await _devicesOf(chatId));
    std::optional<Envelopes> envelopes = co_await _fanOut(chatId, devices, std::move(payload));
    co_await _save();
    co_return envelopes;
}

DeviceMap E2eEngine::_shownMembersOnly(qint64 chatId, DeviceMap devices) const {
    if (!_members) {
        return devices;
    }
    // The server's list may name anybody; only who the user sees in the chat
    // gets a key. The own devices are checked by their identity instead.
    const std::optional<QList<qint64>> members = _members(chatId);
    devices.removeIf([this, &members](const DeviceMapEntry &entry) {
        return entry.userId != _userId && !(members && members->contains(entry.userId));
    });
    return devices;
}

QCoro::Task<void> E2eEngine::_retireSessions(QSet<qint64> devices) {
    auto &sessions = _s().sessions();
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if (!devices.contains(deviceOfSessionKey(it.key())) || !it->current()) {
            continue;
        }
        // Nothing is sent on it any more; it still opens what came before.
        QList<DeviceSession> earlier{*it->current()};
        earlier.append(it->previous());
        while (earlier.size() > SessionRecord::maxPrevious) {
            earlier.removeLast();
        }
        *it = SessionRecord(std::nullopt, earlier);
    }
    co_await _save();
}

QSet<qint64> E2eEngine::_deviceIds(const Json *value) {
    QSet<qint64> ids;
    if (!value || !value->is_array()) {
        return ids;
    }
    for (const Json &element : *value) {
        if (const std::optional<qint64> id = jsonInt64(element, true)) {
            ids.insert(*id);
        }
    }
    return ids;
}

QCoro::Task<DeviceMap> E2eEngine::_devicesOf(qint64 chatId) {
    if (const auto cached = _chatDevices.constFind(chatId); cached != _chatDevices.cend()) {
        co_return DeviceMap(*cached);
    }
    const J reply = co_await _get(QStringLiteral("/api/chats/%1/devices").arg(chatId));
    DeviceMap devices = parseDeviceMap(reply.raw("devices"));
    _chatDevices.insert(chatId, devices);
    co_return devices;
}

QCoro::Task<std::optional<E2eEngine::Envelopes>> E2eEngine::_fanOut(qint64 chatId, DeviceMap targets,
                                                                    QByteArray payload, bool forMessage) {
    const qint64 ownDevice = _s().device();
    const auto isSelf = [this, ownDevice](qint64 userId, qint64 deviceId) {
        return userId == _userId && deviceId == ownDevice;
    };
    DeviceMap missing;
    QSet<QString> newRecords;
    for (const DeviceMapEntry &entry : targets) {
        for (const qint64 device : entry.deviceIds) {
            if (isSelf(entry.userId, device)) {
                continue;
            }
            const auto &sessions = _s().sessions();
            const QString key = DeviceState::sessionKey(entry.userId, device);
            const auto record = sessions.constFind(key);
            if (record == sessions.cend()) {
                newRecords.insert(key);
            }
            if (record == sessions.cend() || !record->current()) {
                addDevice(missing, entry.userId, device);
            }
        }
    }
    for (const DeviceMapEntry &entry : missing) {
        co_await _startSessions(entry.userId, entry.deviceIds);
    }
    for (const DeviceMapEntry &entry : targets) {
        if (forMessage && isHeld(entry.userId)) {
            co_return std::nullopt;
        }
    }
    Envelopes envelopes;
    auto &sessions = _s().sessions();
    for (const DeviceMapEntry &entry : targets) {
        if (isHeld(entry.userId)) {
            continue;
        }
        for (const qint64 device : entry.deviceIds) {
            if (isSelf(entry.userId, device)) {
                continue;
            }
            // A device that still has no session gets nothing; the server
            // refuses the message if it matters, and the next attempt retries.
            const auto record = sessions.find(DeviceState::sessionKey(entry.userId, device));
            if (record != sessions.end() && record->current()) {
                envelopes.insert(device, SessionCipher::encrypt(*record->current(), _ownPublic, payload));
            }
        }
    }
    // Messages set who a chat's keys reach; a signal to one user says nothing of the others.
    if (forMessage) {
        _noteFanOut(chatId, targets, newRecords);
    }
    co_return envelopes;
}

void E2eEngine::_noteFanOut(qint64 chatId, const DeviceMap &targets, const QSet<QString> &newRecords) {
    const auto &sessions = _s().sessions();
    const bool sealedHereBefore = _fannedUsers.contains(chatId);
    QSet<qint64> &fanned = _fannedUsers[chatId];
    for (const DeviceMapEntry &entry : targets) {
        if (isHeld(entry.userId)) {
            continue;
        }
        QList<qint64> reached;
        QList<qint64> fresh;
        for (const qint64 device : entry.deviceIds) {
            const QString key = DeviceState::sessionKey(entry.userId, device);
            const auto record = sessions.constFind(key);
            if (record != sessions.cend() && record->current()) {
                reached.append(device);
                if (newRecords.contains(key)) {
                    fresh.append(device);
                }
            }
        }
        if (reached.isEmpty()) {
            continue;
        }
        // The own account is in every chat; its new devices are told as devices.
        const bool newUser = sealedHereBefore && !fanned.contains(entry.userId) && entry.userId != _userId;
        fanned.insert(entry.userId);
        const QString prefix = QString::number(entry.userId) + QLatin1Char(':');
        const auto known = [&prefix, &newRecords](const QString &key) {
            return key.startsWith(prefix) && !newRecords.contains(key);
        };
        if (!_fanOutGrew) {
            continue;
        }
        if (newUser) {
            _fanOutGrew(chatId, entry.userId, {});
        } else if (!fresh.isEmpty() && std::any_of(sessions.keyBegin(), sessions.keyEnd(), known)) {
            // A first session with a device of somebody this device already
            // wrote to: a device new to them, or one the server slipped in.
            _fanOutGrew(chatId, entry.userId, fresh);
        }
    }
}

QCoro::Task<void> E2eEngine::_startSessions(qint64 userId, QList<qint64> deviceIds) {
    QStringList ids;
    for (const qint64 id : deviceIds) {
        ids.append(QString::number(id));
    }
    const J reply =
        co_await _get(QStringLiteral("/api/users/%1/bundles?devices=%2").arg(userId).arg(ids.join(QLatin1Char(','))));
    const QList<PreKeyBundleDto> bundles = readList<PreKeyBundleDto>(reply.objList("bundles"));
    for (const PreKeyBundleDto &bundle : bundles) {
        // Only what was asked for: a bundle of another user or device would
        // plant a session under a key nobody requested.
        if (bundle.userId != userId || !deviceIds.contains(bundle.deviceId)) {
            continue;
        }
        const IdentityPublic identity = IdentityPublic::fromBytes(bundle.identity);
        if (_ownGuard.refuses(userId, identity, e2eText::fromBundle)) {
            continue;
        }
        // A changed identity drops the sessions made with the old one first.
        _noteIdentity(userId, identity);
        try {
            PreKeyBundle keys{identity, bundle.signedPreKey.id, bundle.signedPreKey.key,
                              bundle.signedPreKey.signature, std::nullopt, std::nullopt};
            if (bundle.oneTimePreKey) {
                keys.oneTimePreKeyId = bundle.oneTimePreKey->id;
                keys.oneTimePreKey = bundle.oneTimePreKey->key;
            }
            DeviceSession session = SessionCipher::start(keys, _vault.identity());
            _s().sessions()[DeviceState::sessionKey(userId, bundle.deviceId)].promote(std::move(session));
        } catch (const TazuCryptoException &) {
            // A bundle that does not verify only leaves its device out.
        }
    }
}

QCoro::Task<bool> E2eEngine::reachable(qint64 chatId, qint64 userId) {
    auto self = shared_from_this();
    const DeviceMap cached = co_await _devicesOf(chatId);
    if (!devicesOfUser(cached, userId).isEmpty()) {
        co_return true;
    }
    forgetDevices(chatId);
    const DeviceMap fresh = co_await _devicesOf(chatId);
    co_return !devicesOfUser(fresh, userId).isEmpty();
}

QCoro::Task<E2eEngine::Envelopes> E2eEngine::sealSignal(qint64 chatId, std::optional<qint64> deviceId,
                                                        QByteArray payload, qint64 userId) {
    auto self = shared_from_this();
    auto action = _locked(
        [self, chatId, deviceId, payload, userId] { return self->_sealSignal(chatId, deviceId, payload, userId); });
    co_return co_await std::move(action);
}

QCoro::Task<E2eEngine::Envelopes> E2eEngine::_sealSignal(qint64 chatId, std::optional<qint64> deviceId,
                                                         QByteArray payload, qint64 userId) {
    (void)_s();
    QList<qint64> targets = co_await _signalTargets(chatId, userId, deviceId);
    if (targets.isEmpty()) {
        _chatDevices.remove(chatId);
        targets = co_await _signalTargets(chatId, userId, deviceId);
    }
    DeviceMap one;
    if (!targets.isEmpty()) {
        one.append(DeviceMapEntry{userId, targets});
    }
    // A signal never waits: a held contact just gets none.
    const std::optional<Envelopes> envelopes = co_await _fanOut(chatId, one, std::move(payload), false);
    co_await _save();
    co_return envelopes.value_or(Envelopes());
}

QCoro::Task<QList<qint64>> E2eEngine::_signalTargets(qint64 chatId, qint64 userId, std::optional<qint64> deviceId) {
    const DeviceMap devices = _shownMembersOnly(chatId, co_await _devicesOf(chatId));
    QList<qint64> targets = devicesOfUser(devices, userId);
    if (deviceId) {
        targets = targets.contains(*deviceId) ? QList<qint64>{*deviceId} : QList<qint64>{};
    }
    co_return targets;
}

} // namespace tazu
