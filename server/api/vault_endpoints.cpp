/*
 * Stores and returns a user's vault and two named blobs without looking inside them. A write
 * carries a version along with its bytes; the store either accepts it and gives back a version, or
 * gives back nothing, which becomes the stale version error. After an accepted write a short
 * notice goes out through the hub. It says what changed but carries no content, so a device has to
 * fetch the new bytes itself.
 */
#include "api/vault_endpoints.h"

#include "api/api_errors.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "http/router.h"
#include "realtime/hub.h"
#include "store/vault_store.h"

namespace tazu::server {

namespace {

constexpr qsizetype kMaxVaultBytes = 64 * 1024;
constexpr qsizetype kMaxUserBlob = 1024 * 1024;

// Reads and writes share this list of names, so a path can't create an entry under any other name.
QString blobName(const Call &call) {
    const QString name = call.arg(0);
    if (name != QLatin1String("chats") && name != QLatin1String("stickers")) {
        throw errors::notFound();
    }
    return name;
}

struct VersionedWrite {
    qint64 version = 0;
    QByteArray blob;
};

// Exactly maxBlob bytes still pass, and so do version 0 and an empty blob.
VersionedWrite readWrite(const J &body, qsizetype maxBlob) {
    VersionedWrite write{body.integer("version"), body.bytes("blob")};
    if (write.version < 0) {
        throw errors::badField(QStringLiteral("version"));
    }
    if (write.blob.size() > maxBlob) {
        throw errors::tooLarge();
    }
    return write;
}

// JSON can't carry raw bytes, so the blob goes out as base64, about a third longer: 65536 bytes
// become roughly 87400 characters.
Json versioned(const Versioned &value) {
    return Json{{"version", value.version}, {"blob", b64e(value.blob).toStdString()}};
}

} // namespace

void VaultEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/vault"), [this](Call &c) { return _getVault(c); });
    router.add(QStringLiteral("PUT"), QStringLiteral("/api/vault"), [this](Call &c) { return _putVault(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/me/blobs/{}"), [this](Call &c) { return _getBlob(c); });
    router.add(QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/{}"), [this](Call &c) { return _putBlob(c); });
}

Reply VaultEndpoints::_getVault(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const auto vault = _ctx.vaults.vault(caller.userId);
    if (!vault) {
        throw errors::notFound(QStringLiteral("Хранилище ещё не создано"));
    }
    return Reply::json(versioned(*vault));
}

Reply VaultEndpoints::_putVault(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const VersionedWrite write = readWrite(call.body(), kMaxVaultBytes);
    // The version is handed to the store instead of being compared here. A read followed by a
    // separate write would leave a gap in which another device could store its own change.
    const auto version = _ctx.vaults.putVault(caller.userId, write.version, write.blob);
    if (!version) {
        throw errors::staleVersion();
    }
    // Sent only once the write is accepted, so a device that fetches on this notice finds the new
    // data. The writing device learns the version from the reply.
    _ctx.hub.sendToUser(caller.userId, Json{{"t", "vault"}}, caller.deviceId);
    return Reply::json({{"version", *version}});
}

Reply VaultEndpoints::_getBlob(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    // The caller is resolved before the name is checked, so a request without a token gets 401
    // even for an unknown name.
    const QString name = blobName(call);
    // Unlike a missing vault, a blob that was never written is no error: the reply holds a default
    // value.
    return Reply::json(versioned(_ctx.vaults.blob(caller.userId, name).value_or(Versioned{})));
}

Reply VaultEndpoints::_putBlob(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const QString name = blobName(call);
    const VersionedWrite write = readWrite(call.body(), kMaxUserBlob);
    const auto version = _ctx.vaults.putBlob(caller.userId, name, write.version, write.blob);
    if (!version) {
        throw errors::staleVersion();
    }
    _ctx.hub.sendToUser(caller.userId, Json{{"t", "user_blob"}, {"name", name.toStdString()}}, caller.deviceId);
    return Reply::json({{"version", *version}});
}

} // namespace tazu::server
