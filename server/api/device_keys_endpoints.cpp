/*
 * Stores the public pre-keys a device uploads, hands them out as bundles to users who want to open
 * a session, and lists the devices of a chat. A device counts as registered once it has a signed
 * pre-key; until then no bundle is given for it. One-time keys are used up as they are handed out,
 * so a device watches the count in its status and uploads more. Entries from the test hooks are
 * merged into the bundles and the device lists.
 */
#include "api/device_keys_endpoints.h"

#include "api/api_errors.h"
#include "api/input_rules.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "clock.h"
#include "control/ghost_devices.h"
#include "control/test_hooks.h"
#include "http/decimal_text.h"
#include "http/router.h"
#include "store/chat_store.h"
#include "store/database.h"
#include "store/device_store.h"
#include "store/prekey_store.h"
#include "store/user_store.h"

#include <QSet>

namespace tazu::server {

namespace {

// The bound is inclusive: 0xFFFFFFFE passes and 0xFFFFFFFF is refused.
constexpr qint64 kMaxKeyId = 0xFFFFFFFE;
constexpr qsizetype kKeyBytes = 32;
constexpr qsizetype kSignatureBytes = 64;
constexpr qsizetype kMaxUploadKeys = 500;
constexpr int kMaxHeldKeys = 1000;
constexpr qsizetype kMaxBundleDevices = 100;

qint64 keyId(const J &object) {
    const qint64 id = object.integer("id");
    if (id < 0 || id > kMaxKeyId) {
        throw errors::badField(InputRules::pathOf(object, "id"));
    }
    return id;
}

// Parses the comma-separated "devices" query value. One bad part refuses the whole list, while
// order and repeats are kept: "3,7,3" gives 3, 7, 3.
QList<qint64> deviceList(const Call &call) {
    const auto text = call.request().queryValue(QStringLiteral("devices"));
    if (!text) {
        throw errors::badField(QStringLiteral("devices"));
    }
    const QStringList parts = text->split(QLatin1Char(','));
    // The limit is checked before the parts are parsed, and repeats count towards it.
    if (parts.size() > kMaxBundleDevices) {
        throw errors::badField(QStringLiteral("devices"));
    }
    QList<qint64> ids;
    for (const auto &part : parts) {
        const auto id = decimalValue(part);
        if (!id || *id <= 0) {
            throw errors::badField(QStringLiteral("devices"));
        }
        ids.append(*id);
    }
    return ids;
}

} // namespace

void DeviceKeysEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), [this](Call &c) { return _status(c); });
    router.add(QStringLiteral("PUT"), QStringLiteral("/api/devices/keys"), [this](Call &c) { return _upload(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/users/{}/bundles"), [this](Call &c) { return _bundles(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/chats/{}/devices"),
               [this](Call &c) { return _chatDevices(c); });
}

Reply DeviceKeysEndpoints::_status(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    // The signed pre-key alone decides "registered"; a device that has run out of one-time keys
    // stays registered with oneTimeLeft 0.
    const auto signedPreKey = _ctx.prekeys.signedPreKey(caller.deviceId);
    Json out = Json::object();
    out["deviceId"] = caller.deviceId;
    out["registered"] = signedPreKey.has_value();
    if (signedPreKey) {
        out["signedPreKeyId"] = signedPreKey->id;
    }
    out["oneTimeLeft"] = _ctx.prekeys.oneTimeCount(caller.deviceId);
    return Reply::json(out);
}

Reply DeviceKeysEndpoints::_upload(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const J body = call.body();
    std::optional<StoredSignedPreKey> signedPreKey;
    // The signed pre-key is optional, so a device can top up its one-time keys without replacing
    // it.
    if (auto spk = body.objOrNull("signedPreKey")) {
        // Equal lower and upper bounds make the length exact: 32 bytes for the key, 64 for the
        // signature. Only the length is checked here; whether the signature matches the key is
        // left to those who use the bundle.
        signedPreKey = StoredSignedPreKey{keyId(*spk), InputRules::boundedBytes(*spk, "key", kKeyBytes, kKeyBytes),
                                    InputRules::boundedBytes(*spk, "signature", kSignatureBytes, kSignatureBytes)};
    }
    const QList<J> listed = body.objList("oneTimePreKeys");
    // The whole body is read and checked before the transaction opens, so a bad field leaves the
    // stored keys untouched.
    if (listed.size() > kMaxUploadKeys) {
        throw errors::badField(QStringLiteral("oneTimePreKeys"));
    }
    QList<OneTimeKey> oneTime;
    for (const auto &key : listed) {
        oneTime.append(OneTimeKey{keyId(key), InputRules::boundedBytes(key, "key", kKeyBytes, kKeyBytes)});
    }
    const bool replace = body.boolean("replaceOneTime", false);

    // Clearing the old keys and storing the new ones belong to one transaction; otherwise another
    // request could find the device without one-time keys in between.
    Database::Transaction tx(_ctx.db);
    // Clearing must come before putOneTime, or the keys just uploaded would be removed as well.
    if (replace) {
        _ctx.prekeys.clearOneTime(caller.deviceId);
    }
    if (signedPreKey) {
        _ctx.prekeys.setSignedPreKey(caller.deviceId, *signedPreKey, nowMs());
    }
    _ctx.prekeys.putOneTime(caller.deviceId, oneTime);
    // Trimming comes after the insert because the limit is on the total held: 900 old keys and 300
    // with new ids make 1200, against a limit of 1000.
    _ctx.prekeys.trimOneTime(caller.deviceId, kMaxHeldKeys);
    tx.commit();
    return Reply::ok();
}

Reply DeviceKeysEndpoints::_bundles(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 userId = call.idArg(0);
    const QList<qint64> asked = deviceList(call);
    // Planted bundles are gathered before the access check because having some waives the
    // shared-chat rule below.
    const QList<Json> planted = ghostDevices::bundles(_ctx.hooks, userId, asked);
    if (userId != caller.userId && planted.isEmpty() && !_ctx.chats.shareChat(caller.userId, userId)) {
        throw errors::forbidden(QStringLiteral("Нет общего чата с этим пользователем"));
    }
    Json bundles = Json::array();
    for (const Json &bundle : planted) {
        bundles.push_back(bundle);
    }
    const auto user = _ctx.users.byId(userId);
    // An unknown user, or one without an identity key, is no error: the answer holds just the
    // planted bundles, which may be none.
    if (!user || user->identity.isEmpty()) {
        return Reply::json({{"bundles", bundles}});
    }
    // Taking one-time keys changes the store, so all the takes of a request are committed
    // together, before the answer is returned.
    Database::Transaction tx(_ctx.db);
    QSet<qint64> given;
    for (const qint64 deviceId : asked) {
        const auto device = _ctx.devices.byId(deviceId);
        // Repeated, unknown, revoked and other users' devices are skipped in silence, so the
        // caller has to compare the answer with what it asked for. The check for repeats saves
        // keys: "3,7,3" takes one from device 3, not two.
        if (given.contains(deviceId) || !device || device->userId != userId || device->revokedAt) {
            continue;
        }
        const auto signedPreKey = _ctx.prekeys.signedPreKey(deviceId);
        if (!signedPreKey) {
            continue;
        }
        given.insert(deviceId);
        Json bundle = Json::object();
        bundle["userId"] = userId;
        bundle["deviceId"] = deviceId;
        bundle["identity"] = b64e(user->identity).toStdString();
        bundle["signedPreKey"] = Json{{"id", signedPreKey->id},
                                      {"key", b64e(signedPreKey->key).toStdString()},
                                      {"signature", b64e(signedPreKey->signature).toStdString()}};
        // The key is taken from the store, so two requests do not share it. When none is left, the
        // bundle still goes out without this field.
        if (const auto oneTime = _ctx.prekeys.takeOneTime(deviceId)) {
            bundle["oneTimePreKey"] = Json{{"id", oneTime->id}, {"key", b64e(oneTime->key).toStdString()}};
        }
        bundles.push_back(std::move(bundle));
    }
    tx.commit();
    return Reply::json({{"bundles", bundles}});
}

Reply DeviceKeysEndpoints::_chatDevices(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 chatId = call.idArg(0);
    // The chat is checked before the membership: 404 for an unknown id, 403 for one the caller is
    // not in.
    if (!_ctx.chats.byId(chatId)) {
        throw errors::notFound();
    }
    if (!_ctx.chats.isMember(chatId, caller.userId)) {
        throw errors::forbidden(QStringLiteral("Нет доступа к этому чату"));
    }
    Json devices = Json::object();
    for (const qint64 member : _ctx.chats.memberIds(chatId)) {
        // A member without registered devices still appears, with an empty array.
        Json ids = Json::array();
        for (const qint64 id : _ctx.devices.registeredOfUser(member)) {
            ids.push_back(id);
        }
        // JSON object keys are text, so user id 12 becomes "12".
        devices[QString::number(member).toStdString()] = std::move(ids);
    }
    // The hooks get the map after the real devices are in, so they work on the complete list.
    ghostDevices::list(_ctx.hooks, chatId, devices);
    return Reply::json({{"devices", devices}});
}

} // namespace tazu::server
