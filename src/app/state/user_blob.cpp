/*
 * Reads and writes one named document whose bytes the vault seals and opens, so the server gets
 * only sealed bytes and a version. fetch takes the version that the next save sends along, and
 * save stores the one the server answers with. A 409 on save means the version was outdated: the
 * document is fetched, applied to the model, and the change is prepared again on top of it. Each
 * wait is followed by a check of the account generation, so an answer for one account is not
 * applied under the next.
 */
#include "app/state/user_blob.h"

#include "app/account/account_context.h"
#include "app/net/api.h"
#include "app/net/frame_router.h"
#include "app/state/vault_model.h"
#include "protocol/api_error.h"
#include "protocol/incoming_frames.h"
#include "protocol/vault_dto.h"
#include "util/detached.h"

namespace tazu {

namespace {

const QString kBlobReset = QStringLiteral("сброс");

} // namespace

UserBlob::UserBlob(AccountContext &account, VaultModel &vault, QString name, QString conflictMessage)
    : _account(account), _vault(vault), _name(std::move(name)), _conflictMessage(std::move(conflictMessage)) {}

QCoro::Task<bool> UserBlob::load(QPointer<QObject> owner, Apply apply, QString what) {
    AccountContext &account = _account;
    const qint64 scope = account.generation();
    try {
        const std::optional<Json> document = co_await fetch();
        if (owner && account.generation() == scope) {
            apply(document);
        }
    } catch (...) {
        // A load of an account that is gone fails on purpose; nothing to tell.
        if (owner && account.generation() == scope) {
            reportDetachedFailure(what, std::current_exception());
        }
    }
    co_return !owner.isNull();
}

QCoro::Task<std::optional<Json>> UserBlob::fetch() {
    const qint64 scope = _account.generation();
    const QString path = QStringLiteral("/api/me/blobs/") + _name;
    const J reply = co_await _account.api().get(path);
    if (_account.generation() != scope) {
        throw StateError(kBlobReset);
    }
    const UserBlobDto blob = UserBlobDto::fromJson(reply);
    _version = blob.version;
    if (blob.blob.isEmpty()) {
        // An empty blob means nothing is stored yet, so there is nothing to open; the version is
        // kept for the first save.
        co_return std::nullopt;
    }
    co_return std::optional<Json>(_vault.openBlob(_name, blob.blob));
}

void UserBlob::routeChanges(FrameRouter &router, std::function<QCoro::Task<void>()> reload) const {
    // The handler owns copies of the name and of `reload`, so it does not read this object when a
    // frame comes.
    router.on(QStringLiteral("user_blob"), [name = _name, reload = std::move(reload)](J frame) -> QCoro::Task<void> {
        if (UserBlobFrame::fromJson(frame).name == name) {
            co_await reload();
        }
    });
}

QCoro::Task<void> UserBlob::save(Prepare prepare, Apply apply) {
    // A save belongs to the account it began under: once that changes, the
    // change must not be sealed or stored for the account that came after.
    const qint64 scope = _account.generation();
    const auto ensureScope = [this, scope] {
        if (_account.generation() != scope) {
            throw StateError(kBlobReset);
        }
    };
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        // Prepared anew on each try, because after a conflict the model's lists have changed
        // underneath the first result.
        const Attempt change = prepare();
        const QByteArray sealed = _vault.sealBlob(_name, change.document);
        Api &api = _account.api();
        bool conflict = false;
        try {
            const QString path = QStringLiteral("/api/me/blobs/") + _name;
            // If this holds version 7 and another device has stored 8, the put gets 409, fetch
            // sets 8, and the next try sends 8.
            Json body = UserBlobDto{_version, sealed}.toJson();
            const J reply = co_await api.put(path, std::move(body));
            ensureScope();
            _version = reply.integer("version");
            // Commit comes only after the server took the document, so a failed save leaves the
            // model's lists without the change.
            change.commit();
            co_return;
        } catch (const ApiError &error) {
            if (error.status() != 409) {
                throw;
            }
            // C++ allows no co_await inside a catch handler, so the refetch waits until the
            // handler is left.
            conflict = true;
        }
        if (conflict) {
            ensureScope();
            apply(co_await fetch());
            ensureScope();
        }
    }
    throw ApiError(409, QStringLiteral("conflict"), _conflictMessage);
}

} // namespace tazu
