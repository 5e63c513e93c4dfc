/*
 * Turns stored user and device rows into the JSON sent to clients. The account record wraps the
 * public one and adds the e-mail and login settings, so a field meant for the owner alone belongs
 * in me, not in userPublic. The online flag is asked of the hub at the moment of writing and is
 * not part of the row.
 */
#include "api/wire_writer.h"

#include "realtime/hub.h"
#include "store/device_store.h"
#include "store/user_store.h"

namespace tazu::server {

Json WireWriter::userPublic(const UserRow &user) const {
    Json out = Json::object();
    out["id"] = user.id;
    out["username"] = user.username.toStdString();
    out["displayName"] = user.displayName.toStdString();
    out["bio"] = user.bio.toStdString();
    if (user.avatar) {
        out["avatar"] = user.avatar->toStdString();
    }
    if (user.avatarAnim) {
        out["avatarAnim"] = user.avatarAnim->toStdString();
    }
    if (user.cover) {
        out["cover"] = user.cover->toStdString();
    }
    if (user.styleJson) {
        // Parsed so that the style goes out as nested JSON and not as a quoted string. The stored
        // text must be valid JSON, since parse throws otherwise.
        out["style"] = Json::parse(user.styleJson->toStdString());
    }
    if (!user.identity.isEmpty()) {
        out["identity"] = b64e(user.identity).toStdString();
    }
    if (user.lastSeenAt) {
        out["lastSeenAt"] = *user.lastSeenAt;
    }
    out["online"] = _hub.isOnline(user.id);
    return out;
}

Json WireWriter::me(const UserRow &user) const {
    Json out = Json::object();
    out["user"] = userPublic(user);
    if (user.email) {
        out["email"] = user.email->toStdString();
    }
    // There is no separate flag: an address on the row counts as verified, so only a confirmed one
    // may be stored there.
    out["emailVerified"] = user.email.has_value();
    out["loginCodes"] = user.loginCodes;
    return out;
}

Json WireWriter::session(const DeviceRow &device, bool current) {
    Json out = Json::object();
    out["id"] = device.id;
    out["deviceName"] = device.name.toStdString();
    out["platform"] = device.platform.toStdString();
    out["createdAt"] = device.createdAt;
    out["lastActiveAt"] = device.lastActiveAt;
    out["current"] = current;
    return out;
}

} // namespace tazu::server
