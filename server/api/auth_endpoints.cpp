/*
 * Handles sign-up, sign-in and sign-out. A client first asks for the key derivation settings of a
 * name, then sends the derived key, whose SHA-256 is compared with the stored hash. Login either
 * opens a session at once or issues a code challenge, which the confirm call redeems to open it.
 * Login, confirm and register share one helper for the signed-in answer, and refusals are thrown
 * as ApiErrors.
 */
#include "api/auth_endpoints.h"

#include "api/api_errors.h"
#include "api/input_rules.h"
#include "api/server_context.h"
#include "api/wire_writer.h"
#include "auth/authenticator.h"
#include "auth/code_challenges.h"
#include "auth/device_info.h"
#include "auth/secrets.h"
#include "auth/session_service.h"
#include "clock.h"
#include "crypto/bytes.h"
#include "http/router.h"
#include "protocol/rules.h"
#include "store/database.h"
#include "store/server_meta.h"
#include "store/user_store.h"
#include "store/vault_store.h"

namespace tazu::server {

namespace {

const QString kKdf = QStringLiteral("pbkdf2-sha256");
// Told to clients that ask about an unknown name; registered users get the count stored with their
// account.
constexpr qint64 kDefaultIterations = 600000;
constexpr qint64 kMinIterations = 100000;
constexpr qint64 kMaxIterations = 10000000;
constexpr qsizetype kFakeSaltBytes = 16;
constexpr qsizetype kMinSalt = 16;
constexpr qsizetype kMaxSalt = 64;
constexpr qsizetype kAuthKeyBytes = 32;
constexpr qsizetype kIdentityBytes = 65;
constexpr char kIdentityVersion = 0x01;
constexpr qsizetype kMinVault = 33;
constexpr qsizetype kMaxVault = 64 * 1024;

// Equal bounds demand exactly 65 bytes, so reading the first one is within range. A wrong version
// byte is refused with the same error text as a bad field.
QByteArray checkedIdentity(const J &body) {
    const QByteArray identity = InputRules::boundedBytes(body, "identity", kIdentityBytes, kIdentityBytes);
    if (identity.at(0) != kIdentityVersion) {
        throw errors::badField(QStringLiteral("identity"));
    }
    return identity;
}

} // namespace

void AuthEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/auth/prelogin"), [this](Call &c) { return _prelogin(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/auth/login"), [this](Call &c) { return _login(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/auth/login/confirm"),
               [this](Call &c) { return _confirm(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/auth/register"), [this](Call &c) { return _register(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/auth/logout"), [this](Call &c) { return _logout(c); });
}

// Opens a new session on each call, so call it only once every check has passed. The token in the
// answer belongs to that session.
Json AuthEndpoints::_signedIn(const UserRow &user, const QString &deviceName, const QString &platform) {
    const Session session = _ctx.sessions.open(user.id, SessionDeviceInfo{deviceName, platform});
    return Json{{"token", session.token.toStdString()}, {"me", _ctx.wire.me(user)}};
}

Reply AuthEndpoints::_prelogin(Call &call) {
    // A missing parameter becomes an empty name and is refused below together with a blank one.
    const QString username =
        Rules::normalizeUsername(call.request().queryValue(QStringLiteral("username")).value_or(QString()));
    if (username.isEmpty()) {
        throw errors::badField(QStringLiteral("username"));
    }
    if (auto user = _ctx.users.byUsername(username)) {
        return Reply::json({{"kdf", user->kdf.toStdString()},
                            {"iterations", user->kdfIterations},
                            {"salt", b64e(user->kdfSalt).toStdString()}});
    }
    // Unknown names get a salt of their own that never changes, so that the
    // answer does not tell which accounts exist.
    const QByteArray salt = hmacSha256(_ctx.meta.secret(), (QStringLiteral("prelogin|") + username.toLower()).toUtf8())
                                .left(kFakeSaltBytes);
    // Has the same three keys as the answer for a known name, and must keep them if that answer
    // changes.
    return Reply::json(
        {{"kdf", kKdf.toStdString()}, {"iterations", kDefaultIterations}, {"salt", b64e(salt).toStdString()}});
}

// The whole body is read before the user is looked up, so a malformed request fails the same way
// for known and unknown names.
Reply AuthEndpoints::_login(Call &call) {
    const J body = call.body();
    const QString username = Rules::normalizeUsername(body.str("username"));
    const QByteArray authKey = InputRules::boundedBytes(body, "authKey", kAuthKeyBytes, kAuthKeyBytes);
    const SessionDeviceInfo device = SessionDeviceInfo::read(body.obj("device"));

    const auto user = _ctx.users.byUsername(username);
    // The same comparison runs for unknown names, against a hash nobody has.
    const QByteArray stored = user ? user->authHash : QByteArray(kAuthKeyBytes, '\0');
    // The order matters: the comparison stands first so that it also runs when there is no user.
    // With !user in front, unknown names would skip it and answer sooner. Both cases end in the
    // same error.
    if (!bytesEqual(sha256(authKey), stored) || !user) {
        throw errors::badCredentials();
    }
    // A code is asked for when the setting is on and there is an address to send it to; otherwise
    // login finishes here. The device details go into the challenge, since the confirm request
    // does not carry them.
    if (user->loginCodes && user->email) {
        const auto challenge = _ctx.codes.issue(QStringLiteral("login"), *user, *user->email, device);
        return Reply::json({{"codeRequired", true},
                            {"challengeId", challenge.id.toStdString()},
                            {"emailHint", challenge.emailHint.toStdString()}});
    }
    return Reply::json(_signedIn(*user, device.name, device.platform));
}

Reply AuthEndpoints::_confirm(Call &call) {
    const J body = call.body();
    // The purpose given here must be the one used when the code was issued in _login.
    const auto challenge = _ctx.codes.redeem(body.str("challengeId"), body.str("code"), QStringLiteral("login"));
    const auto user = _ctx.users.byId(challenge.userId);
    // The account is loaded afresh, as it may have gone since the code was issued; the client then
    // sees an ordinary bad code.
    if (!user) {
        throw errors::badCode();
    }
    return Reply::json(_signedIn(*user, challenge.deviceName, challenge.devicePlatform));
}

// All input is checked before the transaction starts, so a refused field leaves nothing written.
Reply AuthEndpoints::_register(Call &call) {
    const J body = call.body();
    const QString username = body.str("username").trimmed();
    if (auto error = Rules::usernameError(username)) {
        throw errors::badRequest(*error);
    }
    const QString displayName = body.str("displayName").trimmed();
    if (auto error = Rules::displayNameError(displayName)) {
        throw errors::badRequest(*error);
    }
    NewUser user;
    user.username = username;
    user.displayName = displayName;
    // Set by the server and not read from the body, so new accounts all carry the same scheme
    // name.
    user.kdf = kKdf;
    user.kdfSalt = InputRules::boundedBytes(body, "kdfSalt", kMinSalt, kMaxSalt);
    user.kdfIterations = body.integer("kdfIterations");
    // Both ends are allowed: 100000 and 10000000 pass, 99999 is refused.
    if (user.kdfIterations < kMinIterations || user.kdfIterations > kMaxIterations) {
        throw errors::badField(QStringLiteral("kdfIterations"));
    }
    // Only the hash of the key is kept. Login hashes what it receives in the same way, so the two
    // must change together.
    user.authHash = sha256(InputRules::boundedBytes(body, "authKey", kAuthKeyBytes, kAuthKeyBytes));
    user.identity = checkedIdentity(body);
    // A client may register before it has a vault; it then makes one after
    // the 404 of its first vault read.
    const std::optional<QByteArray> vault =
        body.has("vault") ? std::optional(InputRules::boundedBytes(body, "vault", kMinVault, kMaxVault)) : std::nullopt;
    const SessionDeviceInfo device = SessionDeviceInfo::read(body.obj("device"));
    user.createdAt = nowMs();

    // Gives a taken name its own 409 and text before anything is written.
    if (_ctx.users.byUsername(username)) {
        throw errors::conflict(QStringLiteral("Это имя уже занято"));
    }
    // The user, the vault, the registration note and the first session are written under one
    // transaction. A throw on the way skips the commit, so a failed vault write does not leave a
    // half-made account behind.
    Database::Transaction tx(_ctx.db);
    const qint64 id = _ctx.users.create(user);
    if (vault && !_ctx.vaults.putVault(id, 0, *vault)) {
        throw errors::serverError();
    }
    _ctx.meta.noteRegistered(id);
    // Reads the new row back, so the answer is built from what was stored, including the id. The
    // dereference relies on create having just written that row.
    const Json result = _signedIn(*_ctx.users.byId(id), device.name, device.platform);
    // Must come before the reply, or the client could hold a token for a session that was never
    // stored.
    tx.commit();
    return Reply::json(result);
}

// The session to end comes from the caller's own authentication and not from the body, so a
// request cannot name another device.
Reply AuthEndpoints::_logout(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    _ctx.sessions.revoke(caller.deviceId);
    return Reply::ok();
}

} // namespace tazu::server
