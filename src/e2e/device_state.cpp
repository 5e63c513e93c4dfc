#include "e2e/device_state.h"

#include "crypto/history_crypto.h"
#include "crypto/signal/identity_key_pair.h"
#include "crypto/signal/key_json.h"
#include "crypto/signal/stored_json.h"
#include "protocol/json_write.h"

#include <algorithm>

namespace tazu {

namespace {

using storedJson::fieldError;

std::string decimal(qint64 n) {
    return std::to_string(n);
}

QString entryPath(const QString &path, const std::string &key) {
    return path + QLatin1Char('.') + jsonString(key);
}

// Visits every entry of the object at `key` (absent or null: none).
template<typename F>
void forEachEntry(const J &json, std::string_view key, F &&visit) {
    if (const Json *object = storedJson::optionalObject(json, key)) {
        const QString path = storedJson::pathOf(json, key);
        for (const auto &[name, value] : object->items()) {
            visit(name, value, entryPath(path, name));
        }
    }
}

QMap<qint64, QString> readIdentities(const J &json, std::string_view key) {
    QMap<qint64, QString> out;
    forEachEntry(json, key, [&out](const std::string &name, const Json &value, const QString &path) {
        out.insert(storedJson::decimalKey(name, path), storedJson::text(value, path));
    });
    return out;
}

Json writeIdentities(const QMap<qint64, QString> &identities) {
    Json out = Json::object();
    for (auto it = identities.cbegin(); it != identities.cend(); ++it) {
        out[decimal(it.key())] = it.value().toStdString();
    }
    return out;
}

QList<DeviceState::QueuedHistory> readQueue(const Json &value, const QString &path) {
    if (!value.is_array()) {
        throw fieldError(path, "ожидался список");
    }
    QList<DeviceState::QueuedHistory> queue;
    qsizetype index = 0;
    for (const Json &item : value) {
        const QString itemPath = QStringLiteral("%1[%2]").arg(path).arg(index++);
        if (!item.is_array() || item.size() != 2) {
            throw fieldError(itemPath, "ожидалась пара [сообщение, запись]");
        }
        QByteArray record = b64d(storedJson::text(item[1], itemPath), itemPath);
        if (record.size() != HistoryCrypto::size) {
            throw fieldError(itemPath, "запись истории должна быть 61 байт");
        }
        queue.append({storedJson::truncated(item[0], itemPath), std::move(record)});
    }
    return queue;
}

} // namespace

DeviceState::DeviceState(qint64 device, QString identity, SignedPreKey signedPreKey, qint64 user)
    : _user(user), _device(device), _identity(std::move(identity)), _signedPreKey(std::move(signedPreKey)) {}

DeviceState DeviceState::create(qint64 device, const IdentityKeyPair &identity, qint64 user) {
    DeviceState state(device, identity.publicIdentity().base64String(), SignedPreKey::generate(identity, 1), user);
    (void)state.addOneTime(initialOneTime);
    return state;
}

QString DeviceState::sessionKey(qint64 userId, qint64 deviceId) {
    return QStringLiteral("%1:%2").arg(userId).arg(deviceId);
}

QList<OneTimePreKey> DeviceState::addOneTime(qsizetype count) {
    // Keys beyond what the store keeps would be dropped at once, after the
    // caller had published them.
    count = std::clamp<qsizetype>(count, 0, maxOneTime);
    QList<OneTimePreKey> added;
    added.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        OneTimePreKey key = OneTimePreKey::generate(_nextOneTimeId++);
        _oneTime.insert(key.id(), key);
        added.append(std::move(key));
    }
    while (_oneTime.size() > maxOneTime) {
        _oneTime.erase(_oneTime.begin());
    }
    _oneTimeText.reset();
    return added;
}

void DeviceState::removeOneTime(qint64 id) {
    if (_oneTime.remove(id) > 0) {
        _oneTimeText.reset();
    }
}

void DeviceState::rotateSignedPreKey(SignedPreKey next) {
    _previousSignedPreKey = std::move(_signedPreKey);
    _signedPreKey = std::move(next);
}

Json DeviceState::toJson() const {
    const QByteArray written = text();
    return Json::parse(written.cbegin(), written.cend());
}

QByteArray DeviceState::text() const {
    std::string out = "{";
    appendJsonField(out, "v", 1);
    appendJsonField(out, "user", _user);
    appendJsonField(out, "device", _device);
    appendJsonField(out, "identity", _identity.toStdString());
    appendJsonField(out, "spk", _signedPreKey.toJson());
    if (_previousSignedPreKey) {
        appendJsonField(out, "spkPrev", _previousSignedPreKey->toJson());
    }
    if (!_oneTimeText) {
        Json oneTime = Json::array();
        for (const OneTimePreKey &key : _oneTime) {
            oneTime.push_back(key.toJson());
        }
        _oneTimeText = oneTime.dump();
    }
    appendJsonKey(out, "opk");
    out += *_oneTimeText;
    appendJsonField(out, "opkNext", _nextOneTimeId);

    appendJsonKey(out, "sessions");
    out += '{';
    for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it) {
        appendJsonKey(out, it.key().toStdString());
        it.value().writeText(out);
    }
    out += '}';
    appendJsonField(out, "seen", writeIdentities(_seen));
    appendJsonField(out, "verified", writeIdentities(_verified));

    Json changed = Json::object();
    for (auto it = _changed.cbegin(); it != _changed.cend(); ++it) {
        changed[decimal(it.key())] = it.value();
    }
    appendJsonField(out, "changed", changed);

    // A page of received messages queues one record each and the state is
    // written after every one: the queues are written straight as text.
    appendJsonKey(out, "history");
    out += '{';
    for (auto it = _pendingHistory.cbegin(); it != _pendingHistory.cend(); ++it) {
        if (it.value().isEmpty()) {
            continue;
        }
        appendJsonKey(out, decimal(it.key()));
        out += '[';
        for (const QueuedHistory &item : it.value()) {
            if (out.back() != '[') {
                out += ',';
            }
            out += '[';
            out += decimal(item.messageId);
            out += ",\"";
            out += b64Text(item.record);
            out += "\"]";
        }
        out += ']';
    }
    out += "}}";
    return QByteArray::fromStdString(out);
}

DeviceState DeviceState::fromJson(const J &json) {
    DeviceState state(keyJson::truncatedInt(json, "device"), json.str("identity"),
                      SignedPreKey::fromJson(json.obj("spk")), keyJson::truncatedInt(json, "user"));
    if (const auto previous = json.objOrNull("spkPrev")) {
        state._previousSignedPreKey = SignedPreKey::fromJson(*previous);
    }
    if (storedJson::optionalList(json, "opk")) {
        for (const J &item : json.objList("opk")) {
            OneTimePreKey key = OneTimePreKey::fromJson(item);
            state._oneTime.insert(key.id(), std::move(key));
        }
    }
    if (json.has("opkNext")) {
        state._nextOneTimeId = keyJson::keyId(json, "opkNext");
    }
    // Ids only grow: a stored key's id is never given again, even when the
    // stored counter is missing or behind.
    if (!state._oneTime.isEmpty()) {
        state._nextOneTimeId = std::max(state._nextOneTimeId, state._oneTime.lastKey() + 1);
    }
    forEachEntry(json, "sessions", [&state](const std::string &name, const Json &value, const QString &path) {
        state._sessions.insert(jsonString(name), SessionRecord::fromJson(J::of(value, path)));
    });
    state._seen = readIdentities(json, "seen");
    state._verified = readIdentities(json, "verified");
    forEachEntry(json, "changed", [&state](const std::string &name, const Json &value, const QString &path) {
        state._changed.insert(storedJson::decimalKey(name, path), storedJson::truncated(value, path));
    });
    forEachEntry(json, "history", [&state](const std::string &name, const Json &value, const QString &path) {
        const qint64 chatId = storedJson::decimalKey(name, path);
        QList<QueuedHistory> queue = readQueue(value, path);
        if (!queue.isEmpty()) {
            state._pendingHistory.insert(chatId, std::move(queue));
        }
    });
    return state;
}

} // namespace tazu
