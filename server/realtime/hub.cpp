/*
 * Owns the open connections and routes frames in both directions. A connection enters _all on
 * accept and the two indexes on authenticate; _detach takes it out of the indexes when it closes,
 * and _gone out of _all when its socket has disconnected. Outgoing frames pass through _deliver,
 * where rules may drop or delay them, and then _emit, which logs and sends. Incoming text is
 * decoded, logged and given to the sink. The indexes hold only connections with a caller, which is
 * why the send methods read it without a check.
 */
#include "realtime/hub.h"

#include "control/activity_log.h"
#include "control/frame_rules.h"
#include "http/exact_json.h"
#include "realtime/connection.h"
#include "util/error.h"

#include <QPointer>
#include <QTimer>
#include <QWebSocket>

namespace tazu::server {

namespace {

QString typeOf(const Json &frame) {
    const auto t = frame.find("t");
    return (t != frame.end() && t->is_string()) ? QString::fromStdString(t->get<std::string>()) : QString();
}

Json logEntry(const char *dir, const QString &type, const std::optional<Caller> &caller) {
    Json entry{{"dir", dir}};
    entry["t"] = type.toStdString();
    if (caller) {
        entry["userId"] = caller->userId;
        entry["deviceId"] = caller->deviceId;
    }
    return entry;
}

} // namespace

Hub::Hub(ActivityLog &frameLog, FrameRules &frameRules, QObject *parent)
    : QObject(parent), _frameLog(frameLog), _frameRules(frameRules) {}

Hub::~Hub() {
    // Sockets are children; their owners go without announcing anything.
    for (auto *connection : std::as_const(_all)) {
        // Child objects are deleted after the members of this class, so their signals must not
        // reach a slot that uses _all or the indexes.
        connection->disconnect(this);
    }
}

void Hub::accept(std::unique_ptr<QWebSocket> socket) {
    auto *connection = new Connection(std::move(socket), this);
    _all.insert(connection);
    connect(connection, &Connection::received, this, &Hub::_received);
    connect(connection, &Connection::gone, this, &Hub::_gone);
    connect(connection, &Connection::timedOut, this, [this](Connection *c, int code) { close(*c, code); });
}

void Hub::authenticate(Connection &connection, const Caller &caller) {
    // The caller must be set before the connection enters the indexes, since code that walks them
    // reads it.
    connection.setCaller(caller);
    // Asked before the insert; afterwards the user would always be found. A second device of the
    // same user therefore emits nothing.
    const bool first = !_byUser.contains(caller.userId);
    _byUser.insert(caller.userId, &connection);
    _byDevice.insert(caller.deviceId, &connection);
    if (first) {
        emit userOnline(caller.userId);
    }
}

void Hub::send(Connection &connection, const Json &frame) {
    _deliver(connection, jsonText(frame), frame);
}

void Hub::sendToUser(qint64 userId, const Json &frame, qint64 exceptDevice) {
    // Turned into text once for all sockets; the frame goes along only so that _deliver can read
    // its type.
    const QByteArray text = jsonText(frame);
    for (auto *connection : _byUser.values(userId)) {
        if (connection->caller()->deviceId != exceptDevice) {
            _deliver(*connection, text, frame);
        }
    }
}

void Hub::sendToDevice(qint64 deviceId, const Json &frame) {
    const QByteArray text = jsonText(frame);
    for (auto *connection : _byDevice.values(deviceId)) {
        _deliver(*connection, text, frame);
    }
}

void Hub::sendPerDevice(const QList<qint64> &userIds,
                        const std::function<std::optional<Json>(const Caller &)> &frameFor) {
    for (const qint64 userId : userIds) {
        // Keeps the answer per device, an empty one too: with three sockets on one device,
        // frameFor is called once even when it returns nothing.
        QHash<qint64, std::optional<std::pair<QByteArray, Json>>> madeFor;
        for (auto *connection : _byUser.values(userId)) {
            const Caller &caller = *connection->caller();
            auto made = madeFor.find(caller.deviceId);
            if (made == madeFor.end()) {
                std::optional<std::pair<QByteArray, Json>> entry;
                if (auto frame = frameFor(caller)) {
                    QByteArray text = jsonText(*frame);
                    entry.emplace(std::move(text), std::move(*frame));
                }
                made = madeFor.insert(caller.deviceId, std::move(entry));
            }
            if (*made) {
                _deliver(*connection, (*made)->first, (*made)->second);
            }
        }
    }
}

int Hub::sendToAll(const Json &frame) {
    const QByteArray text = jsonText(frame);
    int sent = 0;
    for (auto *connection : _byDevice) {
        _deliver(*connection, text, frame);
        // Counts the sockets addressed, including any whose frame a rule drops or delays.
        ++sent;
    }
    return sent;
}

void Hub::_deliver(Connection &connection, const QByteArray &text, const Json &frame) {
    if (connection.closing()) {
        return;
    }
    QString type = typeOf(frame);
    if (!_frameRules.empty()) {
        // Rules are asked once per socket, so one frame to a user with two sockets takes from them
        // twice.
        if (const auto action = _frameRules.take(type, connection.caller())) {
            if (action->drop) {
                return;
            }
            QPointer<Connection> held(&connection);
            // The connection is the timer's context, so the timer dies with it. The text is
            // captured by value because the caller's copy is gone by then. Frames sent meanwhile
            // are not held back and can overtake this one.
            QTimer::singleShot(action->delayMs, &connection, [this, held, text, type] {
                if (held && !held->closing()) {
                    _emit(*held, text, type);
                }
            });
            return;
        }
    }
    _emit(connection, text, type);
}

void Hub::_emit(Connection &connection, const QByteArray &text, const QString &type) {
    _frameLog.append(logEntry("out", type, connection.caller()));
    connection.send(text);
}

void Hub::close(Connection &connection, std::optional<int> code) {
    // Out of the indexes first: userOffline is emitted now, not after the closing handshake, and
    // no new frame is routed to this socket. The later _gone finds nothing left to detach.
    _detach(connection);
    connection.close(code);
}

// A device that logs out may have sent frames (a call's hang-up) on its socket
// just before its logout request: they can still be unread when the request
// ends the session. Sockets are read before the next posted events run, and a
// socket parses what it read in an event of its own, posted then; so two
// posted turns after the request, every frame that came before it has been
// handled.
void Hub::closeDevice(qint64 deviceId, int code) {
    QMetaObject::invokeMethod(
        this,
        [this, deviceId, code] {
            QMetaObject::invokeMethod(
                this,
                [this, deviceId, code] {
                    // The list from values is a copy, so close may change the index during the
                    // loop.
                    for (auto *connection : _byDevice.values(deviceId)) {
                        close(*connection, code);
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

int Hub::closeMatching(std::optional<qint64> userId, std::optional<qint64> deviceId, std::optional<int> code) {
    // Collected first, because closing without a code drops the connection at once and may take it
    // out of _all through _gone, which would upset the loop above.
    QList<Connection *> matching;
    for (auto *connection : std::as_const(_all)) {
        const auto &caller = connection->caller();
        if (connection->closing()) {
            continue;
        }
        // A socket not yet signed in matches only when no filter is given; this check also guards
        // the reads of the caller below.
        if ((userId || deviceId) && !caller) {
            continue;
        }
        if ((userId && caller->userId != *userId) || (deviceId && caller->deviceId != *deviceId)) {
            continue;
        }
        matching.append(connection);
    }
    for (auto *connection : matching) {
        close(*connection, code);
    }
    return static_cast<int>(matching.size());
}

void Hub::_received(Connection *connection, const QString &text) {
    std::optional<J> frame;
    try {
        frame = decodeExact(text.toUtf8());
    } catch (const FormatError &) {
        return; // the protocol has no error frame: anything malformed is ignored
    }
    // Logged before handling, so frames the sink ignores appear too, and an auth frame appears
    // without user or device. Text that cannot be decoded is not logged.
    auto entry = logEntry("in", typeOf(frame->map()), connection->caller());
    // A signal's hint is readable for tests; its sealed payloads never are.
    if (const auto hint = frame->map().find("hint");
        entry["t"] == "signal" && hint != frame->map().end() && hint->is_string()) {
        entry["hint"] = *hint;
    }
    _frameLog.append(std::move(entry));
    if (!_sink) {
        return;
    }
    try {
        _sink->onFrame(*connection, *frame);
    } catch (const FormatError &) {
        // A malformed frame is dropped.
    } catch (const std::exception &error) {
        // The fault is reported and the socket stays open, so one failing frame does not end the
        // session.
        reportFault(_faultObserver,
                    QStringLiteral("frame %1: %2").arg(typeOf(frame->map()), QString::fromUtf8(error.what())));
    }
}

void Hub::_gone(Connection *connection) {
    _detach(*connection);
    _all.remove(connection);
    // Deferred, because this runs inside a signal of the connection and of the socket it owns.
    connection->deleteLater();
}

void Hub::_detach(Connection &connection) {
    const auto &caller = connection.caller();
    // Makes a second call harmless: close detaches and the disconnect does so again, but
    // userOffline must be emitted only once.
    if (!caller || !_byDevice.contains(caller->deviceId, &connection)) {
        return;
    }
    _byDevice.remove(caller->deviceId, &connection);
    _byUser.remove(caller->userId, &connection);
    // Checked after the removal. With a phone and a laptop online, closing the phone's socket
    // emits nothing; closing the laptop's then does.
    if (!_byUser.contains(caller->userId)) {
        emit userOffline(caller->userId);
    }
}

} // namespace tazu::server
