/*
 * Keeps a register of which device holds which chat file, so that devices can fetch files from one
 * another. Announcing fills the calling device's entries and tells it which copies to drop; the
 * sources handler reads the entries to name online holders; the authorize handler reads them again
 * when a holder asks about a peer. Each handler resolves the caller first and looks up chat
 * membership at the time of the call, because an entry may be older than a user's departure from
 * the chat.
 */
#include "api/replica_endpoints.h"

#include "api/api_errors.h"
#include "api/media_access.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "clock.h"
#include "http/router.h"
#include "protocol/media_id.h"
#include "realtime/hub.h"
#include "store/chat_store.h"
#include "store/database.h"
#include "store/device_store.h"
#include "store/replica_store.h"

namespace tazu::server {

namespace {

constexpr qsizetype kMaxCopies = 500;
constexpr qsizetype kMaxSources = 10;
constexpr qsizetype kDigestHex = 64;

ReplicaCopy copyOf(const MediaRow &row) {
    return ReplicaCopy{row.id, row.sha256, row.size};
}

} // namespace

void ReplicaEndpoints::install(Router &router) {
    router.add(QStringLiteral("POST"), QStringLiteral("/api/media/replicas"),
               [this](Call &c) { return _announce(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/media/{}/sources"), [this](Call &c) { return _sources(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/media/{}/authorize"),
               [this](Call &c) { return _authorize(c); });
}

Reply ReplicaEndpoints::_announce(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const J body = call.body();
    const bool reset = body.boolean("reset", false);
    const QList<J> listed = body.objList("copies");
    // The limit is per request, and a larger list is refused whole, not cut. A device with 1200
    // copies sends 500, 500 and 200, with reset set on the first call alone, or a later call would
    // clear what the earlier ones stored.
    if (listed.size() > kMaxCopies) {
        throw errors::badField(QStringLiteral("copies"));
    }
    // The whole list is checked before any lookup or write, so one malformed entry refuses the
    // request and leaves the register as it was.
    QList<ReplicaCopy> copies;
    for (const auto &item : listed) {
        ReplicaCopy copy{item.str("id"), item.str("hash"), item.integer("size")};
        if (!isMediaId(copy.mediaId)) {
            throw errors::badField(item.keyPath("id"));
        }
        // A copy is announced as the server stored it: a SHA-256 in lower-case
        // hex and a byte count; anything else is no copy of anything.
        if (!isLowerHex(copy.hash, kDigestHex)) {
            throw errors::badField(item.keyPath("hash"));
        }
        if (copy.size < 0) {
            throw errors::badField(item.keyPath("size"));
        }
        copies.append(std::move(copy));
    }

    // Kept: copies of chat files the server knows, that match its record,
    // of chats the user is still in. Files the server dropped itself are
    // exactly the ones worth keeping.
    Json remove = Json::array();
    QList<ReplicaCopy> kept;
    for (const auto &copy : copies) {
        const auto row = _ctx.media.byId(copy.mediaId);
        // The order of the tests matters: the row must exist before it is read, and public files
        // are ruled out before chatId is dereferenced. A copy that fails any test, an unknown id
        // included, is returned in the remove list.
        const bool keep = row && !row->isPublic() && row->state != MediaState::deleted && row->sha256 == copy.hash
                          && row->size == copy.size && _ctx.chats.isMember(*row->chatId, caller.userId);
        if (keep) {
            kept.append(copy);
        } else {
            remove.push_back(copy.mediaId.toStdString());
        }
    }
    const qint64 now = nowMs();
    // Clearing and refilling are committed together, so a reset does not show the device as
    // holding nothing in between.
    Database::Transaction tx(_ctx.db);
    if (reset) {
        _ctx.replicas.clearDevice(caller.deviceId);
    }
    for (const auto &copy : kept) {
        _ctx.replicas.put(caller.deviceId, copy, now);
    }
    tx.commit();
    return Reply::json({{"remove", remove}});
}

Reply ReplicaEndpoints::_sources(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const MediaRow row = MediaAccess::known(_ctx, call.arg(0));
    // Public files end here because the code below dereferences chatId.
    if (row.isPublic()) {
        throw errors::notFound(QStringLiteral("Файл не найден"));
    }
    MediaAccess::require(_ctx, row.id, caller.userId);
    Json sources = Json::array();
    for (const auto &source : _ctx.replicas.sources(copyOf(row))) {
        // The cap counts accepted sources, not examined ones. With 12 offline holders listed
        // before 11 usable ones, the reply still names 10.
        if (static_cast<qsizetype>(sources.size()) >= kMaxSources) {
            break;
        }
        // The asking device is no source for itself, and a holder must be reachable now and still
        // be in the chat.
        if (source.deviceId == caller.deviceId || !_ctx.hub.isDeviceOnline(source.deviceId)
            || !_ctx.chats.isMember(*row.chatId, source.userId)) {
            continue;
        }
        sources.push_back({{"device", source.deviceId}, {"user", source.userId}});
    }
    // Size and hash come from the server's own record, which gives the receiver something to check
    // a peer's bytes against. An empty source list is a normal reply, not an error.
    return Reply::json(
        {{"size", row.size}, {"hash", row.sha256.toStdString()}, {"chat", *row.chatId}, {"sources", sources}});
}

Reply ReplicaEndpoints::_authorize(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const J body = call.body();
    const qint64 chatId = body.integer("chat");
    const qint64 peer = body.integer("peer");
    const qint64 deviceId = body.integer("device");
    const MediaRow row = MediaAccess::known(_ctx, call.arg(0));
    const auto device = _ctx.devices.byId(deviceId);
    // The caller is the device that serves the file; peer and device name the one asking for it.
    // The caller's copy must match the current record, both users must be in the file's chat, and
    // the receiving device must belong to the peer and not be revoked. A row with no chat equals
    // no chat id, so it fails at the first test. The refusal does not say which condition failed.
    const bool allowed = row.chatId == chatId && _ctx.replicas.holds(caller.deviceId, copyOf(row))
                         && _ctx.chats.isMember(chatId, caller.userId) && _ctx.chats.isMember(chatId, peer)
                         && device && device->userId == peer && !device->revokedAt;
    if (!allowed) {
        throw errors::forbidden(QStringLiteral("Раздача не разрешена"));
    }
    return Reply::ok();
}

} // namespace tazu::server
