/*
 * Answers the server owner's storage commands, each of which first passes the owner check.
 * Cleaning up takes three calls in order: a preview counts the files of a period and returns a
 * token, a confirmation trades that token for a running job, and progress is then asked for by job
 * id. The clear jobs object carries the state between these calls, tied to the owner's user id.
 * Refusals leave the handlers as thrown ApiErrors.
 */
#include "api/admin_endpoints.h"

#include "api/api_errors.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "http/router.h"
#include "media/clear_jobs.h"
#include "server_options.h"
#include "store/media_store.h"
#include "store/replica_store.h"
#include "store/server_meta.h"

#include <QStorageInfo>

#include <algorithm>

namespace tazu::server {

// The handlers capture this, so the object must outlive the router's use of them. The {} part of
// the last path reaches _progress as call.arg(0).
void AdminEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/admin/memory"), [this](Call &c) { return _memory(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/admin/clear/preview"),
               [this](Call &c) { return _preview(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/admin/clear/confirm"),
               [this](Call &c) { return _confirm(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/admin/clear/{}"), [this](Call &c) { return _progress(c); });
}

// Authentication comes first, so a caller without a valid session is refused before the owner is
// compared. It throws on refusal, so handlers need not test the result.
qint64 AdminEndpoints::_owner(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    if (_ctx.meta.ownerUserId() != caller.userId) {
        throw errors::forbidden(QStringLiteral("Команда доступна только владельцу сервера"));
    }
    return caller.userId;
}

Reply AdminEndpoints::_memory(Call &call) {
    _owner(call);
    const MediaUsage usage = _ctx.media.usage();
    const qint64 limit = _ctx.options.mediaLimit;
    const qint64 reserve = _ctx.options.mediaReserve;
    const QStorageInfo storage(_ctx.options.dataDir);
    Json out{{"used", usage.bytes}, {"files", usage.files}, {"limit", limit}};
    // Starts from the quota alone, which stands if the disk cannot be queried.
    qint64 available = std::max<qint64>(0, limit - usage.bytes);
    if (storage.isValid() && storage.isReady()) {
        const qint64 free = storage.bytesAvailable();
        out["diskFree"] = free;
        // The tighter of quota and disk wins, never below zero. With limit 100, used 70, free 50
        // and reserve 30 it is min(30, 20) = 20; with free 10 it is min(30, -20), reported as 0.
        available = std::max<qint64>(0, std::min(limit - usage.bytes, free - reserve));
    } else {
        // The key stays in the answer as null, so a client can tell an unknown figure from a full
        // disk.
        out["diskFree"] = nullptr;
    }
    out["reserve"] = reserve;
    out["available"] = available;
    return Reply::json(out);
}

Reply AdminEndpoints::_preview(Call &call) {
    const qint64 owner = _owner(call);
    const J body = call.body();
    // A missing key and a value that jsonInt64 does not accept both come out empty, and so end in
    // the same 400 below.
    const auto time = [&body](std::string_view key) -> std::optional<qint64> {
        const auto raw = body.raw(key);
        return raw ? jsonInt64(*raw, false) : std::nullopt;
    };
    const auto from = time("from");
    const auto until = time("until");
    // The period must have a length: equal bounds are refused like reversed ones.
    if (!from || !until || *from >= *until) {
        throw errors::badRequest(QStringLiteral("Неверный период"));
    }
    qint64 bytes = 0;
    qint64 withoutReplica = 0;
    const auto files = _ctx.media.chatMediaCreated(*from, *until);
    for (const auto &file : files) {
        bytes += file.size;
        // A replica is asked for by id, hash and size together; files that none holds are counted
        // so the owner sees how many have no other copy.
        if (!_ctx.replicas.anyHolds(ReplicaCopy{file.id, file.sha256, file.size})) {
            ++withoutReplica;
        }
    }
    // The token stands for the period, not for the list of files just counted.
    const QString token = _ctx.clearJobs.holdPreview(owner, ClearJobs::Period{*from, *until});
    return Reply::json({{"files", files.size()},
                        {"bytes", bytes},
                        {"withoutReplica", withoutReplica},
                        {"token", token.toStdString()}});
}

Reply AdminEndpoints::_confirm(Call &call) {
    const qint64 owner = _owner(call);
    // The token is redeemed together with the owner's id, and an empty result means the preview
    // has to be made again.
    const auto period = _ctx.clearJobs.redeem(call.body().str("token"), owner);
    if (!period) {
        throw errors::notFound(QStringLiteral("Подтверждение устарело — повторите /clear"));
    }
    // The files of the period as they are now, not as previewed.
    const QString job = _ctx.clearJobs.start(owner, _ctx.media.chatMediaCreated(period->from, period->until));
    return Reply::json({{"job", job.toStdString()}});
}

Reply AdminEndpoints::_progress(Call &call) {
    const qint64 owner = _owner(call);
    // The lookup takes the owner's id as well as the job id; no match is a 404.
    const auto progress = _ctx.clearJobs.progress(call.arg(0), owner);
    if (!progress) {
        throw errors::notFound(QStringLiteral("Задача не найдена"));
    }
    return Reply::json({{"done", progress->done},
                        {"removed", progress->removed},
                        {"total", progress->total},
                        {"bytes", progress->bytes},
                        {"failed", progress->failed}});
}

} // namespace tazu::server
