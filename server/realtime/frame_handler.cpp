/*
 * Acts on decoded client frames that the hub passes on. Until a connection has a caller, only an
 * auth frame has an effect; it resolves the token, registers the socket with the hub and answers
 * with hello. After that, typing frames are passed to the other members of a chat and signal
 * frames to chosen devices of one member. Both check chat membership first and name the sender
 * from the caller, not from the frame.
 */
#include "realtime/frame_handler.h"

#include "api/server_context.h"
#include "api/wire_writer.h"
#include "auth/authenticator.h"
#include "clock.h"
#include "http/decimal_text.h"
#include "control/test_hooks.h"
#include "realtime/connection.h"
#include "store/chat_store.h"
#include "store/device_store.h"
#include "store/user_store.h"

#include <QSet>

namespace tazu::server {

namespace {

// The message limit of the connection binds earlier for large payloads: 64 targets of 64 KiB would
// make 4 MiB, while a whole message may have 1 MiB.
constexpr std::size_t kMaxSignalTargets = 64;
constexpr qsizetype kMaxSignalPayload = 64 * 1024;

const QSet<QString> &typingKinds() {
    static const QSet<QString> kinds{QStringLiteral("text"), QStringLiteral("voice"), QStringLiteral("video"),
                                     QStringLiteral("file"), QStringLiteral("cancel")};
    return kinds;
}

} // namespace

FrameHandler::FrameHandler(ServerContext &ctx) : _ctx(ctx) {
    _ctx.hub.setFrameSink(this);
}

void FrameHandler::onFrame(Connection &connection, const J &frame) {
    const QString type = frame.strOrNull("t").value_or(QString());
    const auto &caller = connection.caller();
    if (!caller) {
        if (type == QLatin1String("auth")) {
            _auth(connection, frame);
        }
        return; // nothing but auth counts before it
    }
    // Runs for each frame after sign-in whatever its type, so a ping needs no branch of its own to
    // count as activity.
    _ctx.devices.touch(caller->deviceId, nowMs());
    if (type == QLatin1String("typing")) {
        _typing(*caller, frame);
    } else if (type == QLatin1String("signal")) {
        _signal(*caller, frame);
    }
}

void FrameHandler::_auth(Connection &connection, const J &frame) {
    const auto token = frame.map().find("token");
    std::optional<Caller> caller;
    // A missing token, one that is not a string, one that does not resolve and one whose user is
    // not found all end in the same close code.
    if (token != frame.map().end() && token->is_string()) {
        caller = _ctx.auth.resolve(QString::fromStdString(token->get<std::string>()));
    }
    auto user = caller ? _ctx.users.byId(caller->userId) : std::nullopt;
    if (!user) {
        _ctx.hub.close(connection, kCloseTokenRejected);
        return;
    }
    // Before hello, so that the frame rules and the log already see the caller. It also emits
    // userOnline, so contacts may hear of the user before the user gets hello.
    _ctx.hub.authenticate(connection, *caller);
    _ctx.hub.send(connection,
                  Json{{"t", "hello"}, {"me", _ctx.wire.me(*user)}, {"now", nowMs() + _ctx.hooks.helloNowOffsetMs}});
}

void FrameHandler::_typing(const Caller &caller, const J &frame) {
    const qint64 chatId = frame.integer("chatId");
    // A frame without a kind counts as text, while an unknown kind drops the frame.
    const QString kind = frame.strOrNull("kind").value_or(QStringLiteral("text"));
    if (!typingKinds().contains(kind) || !_ctx.chats.isMember(chatId, caller.userId)) {
        return;
    }
    const Json out{{"t", "typing"}, {"chatId", chatId}, {"userId", caller.userId}, {"kind", kind.toStdString()}};
    for (const qint64 member : _ctx.chats.memberIds(chatId)) {
        // The sender is left out as a user, so the sender's other devices get nothing either.
        if (member != caller.userId) {
            _ctx.hub.sendToUser(member, out);
        }
    }
}

void FrameHandler::_signal(const Caller &caller, const J &frame) {
    const qint64 chatId = frame.integer("chatId");
    const qint64 to = frame.integer("to");
    const J payloads = frame.obj("payloads");
    // Both ends must be members of the named chat, so a signal cannot reach a user outside it.
    if (payloads.map().size() > kMaxSignalTargets || !_ctx.chats.isMember(chatId, caller.userId)
        || !_ctx.chats.isMember(chatId, to)) {
        return;
    }
    // Everything is checked before anything is sent: if the third of three payloads is bad, the
    // first two are not delivered either.
    QList<std::pair<qint64, QString>> targets;
    for (const auto &[key, value] : payloads.map().items()) {
        const auto deviceId = decimalValue(QString::fromStdString(key));
        if (!deviceId || !value.is_string()) {
            return;
        }
        const QString payload = QString::fromStdString(value.get<std::string>());
        // The limit applies to the decoded size; the text itself is passed on as it came.
        if (b64d(payload, QStringLiteral("payloads")).size() > kMaxSignalPayload) {
            return;
        }
        targets.append({*deviceId, payload});
    }
    for (const auto &[deviceId, payload] : targets) {
        // From here on an unsuitable target is skipped alone and the rest still go out. The online
        // check is a lookup in memory and spares the store a query for offline devices.
        if (deviceId == caller.deviceId || !_ctx.hub.isDeviceOnline(deviceId)) {
            continue;
        }
        const auto device = _ctx.devices.byId(deviceId);
        // Device ids come from the client, so each must belong to the user whose membership was
        // checked and must not be revoked.
        if (!device || device->userId != to || device->revokedAt) {
            continue;
        }
        _ctx.hub.sendToDevice(deviceId, Json{{"t", "signal"},
                                             {"chatId", chatId},
                                             {"from", caller.userId},
                                             {"fromDevice", caller.deviceId},
                                             {"payload", payload.toStdString()}});
    }
}

} // namespace tazu::server
