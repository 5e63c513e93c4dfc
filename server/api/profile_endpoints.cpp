/*
 * Reads and changes the caller's own account and serves other users' public profiles, search and
 * avatar history. Changes are checked in full, written in one transaction, read back, and then
 * announced to the user's own connections and contacts. The /api/me routes answer with the private
 * view of the account; the /api/users routes build on the public view or on the avatar list.
 */
#include "api/profile_endpoints.h"

#include "api/api_errors.h"
#include "api/input_rules.h"
#include "api/server_context.h"
#include "api/wire_writer.h"
#include "auth/authenticator.h"
#include "clock.h"
#include "control/test_hooks.h"
#include "http/router.h"
#include "protocol/media_id.h"
#include "protocol/rules.h"
#include "realtime/hub.h"
#include "store/chat_store.h"
#include "store/database.h"
#include "store/media_store.h"
#include "store/prekey_store.h"
#include "store/user_store.h"

namespace tazu::server {

namespace {

constexpr int kSearchLimit = 20;
constexpr qsizetype kMinSearch = 2;
constexpr int kAvatarHistoryLimit = 50;
constexpr qsizetype kIdentitySize = 65;
constexpr char kIdentityFormat = 0x01;

// Ties a request key to its picture slot, so that _patchMe can treat all pictures in one loop.
struct PictureKey {
    const char *key;
    PictureSlot slot;
};
constexpr PictureKey kPictureKeys[] = {
    {"avatar", PictureSlot::avatar}, {"avatarAnim", PictureSlot::avatarAnim}, {"cover", PictureSlot::cover}};

// The complete set of keys a profile patch may hold; any other key is refused, so a misspelt field
// does not pass silently.
const QStringList &profilePatchKeys() {
    static const QStringList keys{QStringLiteral("displayName"), QStringLiteral("bio"),        QStringLiteral("style"),
                                  QStringLiteral("avatar"),      QStringLiteral("avatarAnim"), QStringLiteral("cover"),
                                  QStringLiteral("loginCodes")};
    return keys;
}

UserRow loadUser(ServerContext &ctx, qint64 id) {
    auto user = ctx.users.byId(id);
    if (!user) {
        throw errors::notFound();
    }
    return *user;
}

} // namespace

void ProfileEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/me"), [this](Call &c) { return _me(c); });
    router.add(QStringLiteral("PATCH"), QStringLiteral("/api/me"), [this](Call &c) { return _patchMe(c); });
    router.add(QStringLiteral("PUT"), QStringLiteral("/api/me/identity"), [this](Call &c) { return _putIdentity(c); });
    // Ahead of the id route, which would take "search" for an id.
    router.add(QStringLiteral("GET"), QStringLiteral("/api/users/search"), [this](Call &c) { return _search(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/users/{}"), [this](Call &c) { return _user(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/users/{}/avatars"), [this](Call &c) { return _avatars(c); });
}

// Everyone gets the same public view, the user's own devices included. Call it after the commit,
// with the row as stored.
void ProfileEndpoints::_announce(const UserRow &user) {
    const Json frame{{"t", "user"}, {"user", _ctx.wire.userPublic(user)}};
    _ctx.hub.sendToUser(user.id, frame);
    for (const qint64 contact : _ctx.chats.contactsOf(user.id)) {
        _ctx.hub.sendToUser(contact, frame);
    }
}

Reply ProfileEndpoints::_me(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    return Reply::json(_ctx.wire.me(loadUser(_ctx, caller.userId)));
}

// A key that is absent leaves its field alone, while null clears a style or a picture. The method
// first collects the checked values in optionals and then writes only those that were set.
Reply ProfileEndpoints::_patchMe(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const J body = call.body();
    for (const auto &[key, value] : body.map().items()) {
        if (!profilePatchKeys().contains(QString::fromStdString(key))) {
            throw errors::badField(QString::fromStdString(key));
        }
    }
    // Serves twice: for the email condition on login codes, and for the comparison that decides
    // whether contacts are told.
    const UserRow before = loadUser(_ctx, caller.userId);

    // Every value is checked before anything is stored.
    std::optional<QString> displayName;
    if (body.raw("displayName")) {
        // Trimmed before the check, so a name made of spaces is judged as an empty one. The bio is
        // taken as sent.
        displayName = body.str("displayName").trimmed();
        if (auto error = Rules::displayNameError(*displayName)) {
            throw errors::badRequest(*error);
        }
    }
    std::optional<QString> bio;
    if (body.raw("bio")) {
        bio = body.str("bio");
        if (auto error = InputRules::bioError(*bio)) {
            throw errors::badRequest(*error);
        }
    }
    // The outer optional tells whether the key was sent, the inner one whether there is a style to
    // store. No key leaves both empty and the style untouched; null or {} sets the outer one
    // around an empty inner one, which clears the style.
    std::optional<std::optional<QString>> style;
    if (auto raw = body.raw("style")) {
        const auto checked = raw->is_null() ? std::nullopt : InputRules::checkedStyle(*raw);
        // Both branches yield an optional string, so the outer optional is set even when the inner
        // is empty. Assigning a bare nullopt here would mean "not sent" and lose the clearing.
        style = checked ? std::optional(QString::fromStdString(checked->dump())) : std::nullopt;
    }
    QList<std::pair<PictureSlot, std::optional<QString>>> pictures;
    std::optional<QString> newAvatar;
    for (const auto &[key, slot] : kPictureKeys) {
        const auto raw = body.raw(key);
        if (!raw) {
            continue;
        }
        const std::optional<QString> id = body.strOrNull(key);
        // A picture must be a public file that is still present; a file bound to a chat could not
        // be read by users outside that chat. A null id skips the check and clears the slot.
        if (id && (!isMediaId(*id) || !_ctx.media.isPublicPresent(*id))) {
            throw errors::badField(QString::fromLatin1(key));
        }
        pictures.append({slot, id});
        // Only setting an avatar adds to the history; clearing it or changing just the animation
        // or the cover does not.
        if (slot == PictureSlot::avatar && id) {
            newAvatar = id;
        }
    }
    std::optional<bool> loginCodes;
    if (body.raw("loginCodes")) {
        loginCodes = body.boolean("loginCodes");
        // Switching the codes off needs no email, only switching them on does.
        if (*loginCodes && !before.email) {
            throw errors::badRequest(QStringLiteral("Сначала привяжите и подтвердите почту"));
        }
    }

    Database::Transaction tx(_ctx.db);
    if (displayName) {
        _ctx.users.setDisplayName(caller.userId, *displayName);
    }
    if (bio) {
        _ctx.users.setBio(caller.userId, *bio);
    }
    if (style) {
        _ctx.users.setStyle(caller.userId, *style);
    }
    for (const auto &[slot, id] : pictures) {
        _ctx.users.setPicture(caller.userId, slot, id);
    }
    if (loginCodes) {
        _ctx.users.setLoginCodes(caller.userId, *loginCodes);
    }
    // Read back inside the transaction, so the history entry pairs the new avatar with the
    // animation now in force, whether it came with this request or was set earlier.
    const UserRow after = loadUser(_ctx, caller.userId);
    if (newAvatar) {
        _ctx.users.addAvatarHistory(caller.userId, AvatarEntry{after.avatar, after.avatarAnim}, nowMs());
    }
    tx.commit();

    // A patch that leaves the public view unchanged disturbs no contacts.
    if (_ctx.wire.userPublic(before) != _ctx.wire.userPublic(after)) {
        _announce(after);
    }
    return Reply::json(_ctx.wire.me(after));
}

Reply ProfileEndpoints::_putIdentity(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const J body = call.body();
    // Equal bounds make the length exactly 65 bytes, so the format byte can be read without a
    // further check.
    const QByteArray identity = InputRules::boundedBytes(body, "identity", kIdentitySize, kIdentitySize);
    if (identity.at(0) != kIdentityFormat) {
        throw errors::badField(QStringLiteral("identity"));
    }
    const UserRow before = loadUser(_ctx, caller.userId);
    // Publishing the same identity again must stop here; going on would needlessly unregister the
    // pre-keys of all the user's devices.
    if (before.identity == identity) {
        return Reply::json(_ctx.wire.me(before));
    }
    // The new identity and the removal of the pre-keys take effect together.
    Database::Transaction tx(_ctx.db);
    _ctx.users.setIdentity(caller.userId, identity);
    // No bundle may pair the new identity with pre-keys signed by the old one;
    // the devices upload new ones once their engines restart.
    _ctx.prekeys.unregisterUser(caller.userId);
    tx.commit();
    const UserRow after = loadUser(_ctx, caller.userId);
    _announce(after);
    return Reply::json(_ctx.wire.me(after));
}

Reply ProfileEndpoints::_user(Call &call) {
    _ctx.auth.require(call);
    return Reply::json(_ctx.wire.userPublic(loadUser(_ctx, call.idArg(0))));
}

Reply ProfileEndpoints::_search(Call &call) {
    _ctx.auth.require(call);
    QString q = call.request().queryValue(QStringLiteral("q")).value_or(QString()).trimmed();
    // One leading "@" is dropped before the length is measured: "@ab" searches for "ab", while
    // "@a" leaves one character and gives an empty list, not an error. A missing q ends the same
    // way.
    if (q.startsWith(QLatin1Char('@'))) {
        q.remove(0, 1);
    }
    Json users = Json::array();
    if (q.size() >= kMinSearch) {
        for (const auto &user : _ctx.users.search(q, kSearchLimit)) {
            users.push_back(_ctx.wire.userPublic(user));
        }
    }
    return Reply::json({{"users", users}});
}

Reply ProfileEndpoints::_avatars(Call &call) {
    _ctx.auth.require(call);
    const UserRow user = loadUser(_ctx, call.idArg(0));
    // Items planted through the hooks replace the stored history entirely, but the user must still
    // exist.
    if (const auto planted = _ctx.hooks.avatarItems.constFind(user.id); planted != _ctx.hooks.avatarItems.cend()) {
        return Reply::json({{"items", *planted}});
    }
    Json items = Json::array();
    for (const auto &entry : _ctx.users.avatarHistory(user.id, kAvatarHistoryLimit)) {
        Json item = Json::object();
        // Each key appears only when the entry has that picture.
        if (entry.avatar) {
            item["avatar"] = entry.avatar->toStdString();
        }
        if (entry.avatarAnim) {
            item["avatarAnim"] = entry.avatarAnim->toStdString();
        }
        items.push_back(item);
    }
    return Reply::json({{"items", items}});
}

} // namespace tazu::server
