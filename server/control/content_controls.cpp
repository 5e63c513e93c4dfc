/*
 * Adds control commands to a router it is handed and carries them out on the server's live parts.
 * Handlers that take input check the body or path argument first and answer a bad one with an API
 * error. Some commands only write into the shared TestHooks, so their effect shows once other code
 * reads those hooks; others act directly on media, releases, frame rules or the hub. The routes
 * capture `this`, so the object has to live as long as the router may call them.
 */
#include "control/content_controls.h"

#include "api/api_errors.h"
#include "api/media_access.h"
#include "api/server_context.h"
#include "control/frame_rules.h"
#include "control/test_hooks.h"
#include "http/router.h"
#include "media/media_files.h"
#include "media/retention_purge.h"
#include "realtime/hub.h"
#include "release/release_files.h"
#include "store/device_store.h"
#include "store/media_store.h"
#include "store/prekey_store.h"
#include "store/user_store.h"

#include <limits>

namespace tazu::server {

namespace {

// Checks the range in 64 bits before narrowing: 2147483648 is refused with the field's name
// instead of being cut down by the cast.
int nonNegative(const J &body, std::string_view key) {
    const qint64 value = body.integer(key);
    if (value < 0 || value > std::numeric_limits<int>::max()) {
        // A string_view need not end in a zero byte, so its length goes along.
        throw errors::badField(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    }
    return static_cast<int>(value);
}

} // namespace

void ContentControls::install(Router &router) {
    const auto add = [&](const char *method, const char *path, Reply (ContentControls::*handler)(Call &)) {
        router.add(QString::fromLatin1(method), QString::fromLatin1(path),
                   [this, handler](Call &call) { return (this->*handler)(call); });
    };
    add("POST", "/control/frames", &ContentControls::_frames);
    add("POST", "/control/release", &ContentControls::_release);
    add("DELETE", "/control/releases", &ContentControls::_withdraw);
    add("POST", "/control/media/{}/purge", &ContentControls::_purge);
    add("POST", "/control/retention/run", &ContentControls::_retention);
    add("POST", "/control/clock", &ContentControls::_clock);
    add("POST", "/control/clear/hold", &ContentControls::_holdClearJobs);
    add("POST", "/control/turn", &ContentControls::_turn);
    add("GET", "/control/users/{}/devices", &ContentControls::_devices);
    add("POST", "/control/users/{}/avatars", &ContentControls::_avatars);
    add("POST", "/control/ghosts", &ContentControls::_ghost);
    add("GET", "/control/ghosts/envelopes", &ContentControls::_ghostEnvelopes);
}

Reply ContentControls::_frames(Call &call) {
    const J body = call.body();
    FrameRules::Rule rule;
    rule.t = body.str("t");
    rule.userId = body.intOrNull("userId");
    rule.deviceId = body.intOrNull("deviceId");
    const QString mode = body.str("mode");
    // Checked here because the line that sets `drop` would take any other word, a misspelt one
    // included, as a delay.
    if (mode != QLatin1String("drop") && mode != QLatin1String("delay")) {
        throw errors::badField(QStringLiteral("mode"));
    }
    rule.drop = mode == QLatin1String("drop");
    rule.ms = body.has("ms") ? nonNegative(body, "ms") : 0;
    // Without a count the rule lasts until a reset; a count of 0 makes a rule that
    // FrameRules::take() passes over from the start.
    if (body.has("count")) {
        rule.count = nonNegative(body, "count");
    }
    return Reply::json({{"id", _parts.frameRules.add(std::move(rule))}});
}

Reply ContentControls::_release(Call &call) {
    const J body = call.body();
    const QString version = body.str("version");
    // Manifest and signature may each be left out; absence reaches publish() as nullopt, which
    // differs from an empty value.
    std::optional<QByteArray> manifest;
    if (body.has("manifest")) {
        manifest = body.bytes("manifest");
    }
    std::optional<QByteArray> signature;
    if (const auto text = body.strOrNull("signature")) {
        signature = text->toUtf8();
    }
    // Publishing comes before the announcement: a failure sends no frame, and a client told of the
    // release can ask for it at once.
    if (!_parts.releases.publish(manifest, signature)) {
        throw errors::serverError();
    }
    const int sent = _parts.ctx.hub.sendToAll(Json{{"t", "release"}, {"version", version.toStdString()}});
    return Reply::json({{"sent", sent}});
}

Reply ContentControls::_withdraw(Call &) {
    _parts.releases.withdraw();
    return Reply::ok();
}

Reply ContentControls::_purge(Call &call) {
    const MediaRow row = MediaAccess::known(_parts.ctx, call.arg(0));
    // The file goes before the row is marked, so an exception from the removal leaves the stored
    // state as it was.
    _parts.ctx.mediaFiles.remove(row.id);
    _parts.ctx.media.setState(row.id, MediaState::purged);
    return Reply::ok();
}

Reply ContentControls::_retention(Call &) {
    return Reply::json({{"purged", _parts.retention.run()}});
}

Reply ContentControls::_clock(Call &call) {
    // Replaces the offset and does not add to it: 5000 followed by 1000 leaves 1000, and 0 brings
    // back the neutral state.
    _parts.ctx.hooks.helloNowOffsetMs = call.body().integer("helloNowOffsetMs");
    return Reply::ok();
}

Reply ContentControls::_holdClearJobs(Call &call) {
    _parts.ctx.hooks.clearJobsHeld = call.body().boolean("held");
    return Reply::ok();
}

Reply ContentControls::_turn(Call &call) {
    // Any value, null included: tests serve malformed lists on purpose.
    const J body = call.body();
    // Looked up in the raw map to tell a missing key, which is refused, from an explicit null,
    // which is stored.
    const auto servers = body.map().find("iceServers");
    if (servers == body.map().end()) {
        throw errors::badField(QStringLiteral("iceServers"));
    }
    _parts.ctx.hooks.iceServers = *servers;
    return Reply::ok();
}

Reply ContentControls::_avatars(Call &call) {
    // Any value: tests serve entries the store would never hold.
    const J body = call.body();
    const auto items = body.map().find("items");
    if (items == body.map().end()) {
        throw errors::badField(QStringLiteral("items"));
    }
    // A second call for the same user replaces the first list; other users keep theirs.
    _parts.ctx.hooks.avatarItems.insert(call.idArg(0), *items);
    return Reply::ok();
}

Reply ContentControls::_devices(Call &call) {
    const qint64 userId = call.idArg(0);
    // Tells an unknown user, answered with an error, from a known one without devices, who gets an
    // empty list.
    if (!_parts.ctx.users.byId(userId)) {
        throw errors::notFound(QStringLiteral("Пользователь не найден"));
    }
    Json devices = Json::array();
    for (const qint64 id : _parts.ctx.devices.allOfUser(userId)) {
        const auto device = _parts.ctx.devices.byId(id);
        // Key counts and online state are asked by id; if the row itself cannot be found,
        // `revoked` reads false.
        devices.push_back({{"id", id},
                           {"registered", _parts.ctx.prekeys.signedPreKey(id).has_value()},
                           {"oneTimeLeft", _parts.ctx.prekeys.oneTimeCount(id)},
                           {"online", _parts.ctx.hub.isDeviceOnline(id)},
                           {"revoked", device && device->revokedAt.has_value()}});
    }
    return Reply::json({{"devices", devices}});
}

Reply ContentControls::_ghost(Call &call) {
    const J body = call.body();
    const auto bundle = body.objOrNull("bundle");
    if (!bundle) {
        throw errors::badField(QStringLiteral("bundle"));
    }
    // Appended without a look for duplicates: planting the same device twice makes it appear twice
    // in the chat's device list.
    _parts.ctx.hooks.ghosts.append(
        TestHooks::Ghost{body.integer("chatId"), body.integer("userId"), body.integer("deviceId"), bundle->map()});
    return Reply::ok();
}

Reply ContentControls::_ghostEnvelopes(Call &) {
    Json counts = Json::object();
    const auto &taken = _parts.ctx.hooks.ghostEnvelopes;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        // JSON object keys are strings, so device 42 is reported under "42".
        counts[QString::number(it.key()).toStdString()] = it.value();
    }
    return Reply::json({{"envelopes", counts}});
}

} // namespace tazu::server
