#pragma once

#include "auth/caller.h"
#include "protocol/j.h"
#include "unexpected_fault.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace tazu::server {

class ActivityLog;
class Connection;
class FrameRules;

// Handles the frames clients send.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void onFrame(Connection &connection, const J &frame) = 0;
};

// Every open socket, indexed by user and device, and the one road by which
// frames leave. Frames are never queued: a device that is offline catches
// up through REST.
class Hub final : public QObject {
    Q_OBJECT

public:
    Hub(ActivityLog &frameLog, FrameRules &frameRules, QObject *parent = nullptr);
    ~Hub() override;

    void setFrameSink(FrameSink *sink) { _sink = sink; }
    // Told of a frame's handling that failed unmeant ("frame TYPE: what").
    void setFaultObserver(FaultObserver observer) { _faultObserver = std::move(observer); }
    void accept(std::unique_ptr<QWebSocket> socket);

    // Marks the socket as signed in; the user's first one emits userOnline.
    void authenticate(Connection &connection, const Caller &caller);
    [[nodiscard]] bool isOnline(qint64 userId) const { return _byUser.contains(userId); }
    [[nodiscard]] bool isDeviceOnline(qint64 deviceId) const { return _byDevice.contains(deviceId); }

    void send(Connection &connection, const Json &frame);
    // Every signed-in socket of the user, except those of `exceptDevice`.
    void sendToUser(qint64 userId, const Json &frame, qint64 exceptDevice = 0);
    void sendToDevice(qint64 deviceId, const Json &frame);
    // A frame made for each signed-in device of these users (asked once per
    // device, however many sockets it has open); nothing goes where none is made.
    void sendPerDevice(const QList<qint64> &userIds,
                       const std::function<std::optional<Json>(const Caller &)> &frameFor);
    // Every signed-in socket; how many there were.
    int sendToAll(const Json &frame);

    void close(Connection &connection, std::optional<int> code);
    // Closes the device's sockets once what it sent before now has been read.
    void closeDevice(qint64 deviceId, int code);
    // Closes the sockets of that user and/or device (every socket when both
    // are absent); the number closed.
    int closeMatching(std::optional<qint64> userId, std::optional<qint64> deviceId, std::optional<int> code);

signals:
    void userOnline(qint64 userId);
    void userOffline(qint64 userId);

private:
    void _received(Connection *connection, const QString &text);
    void _gone(Connection *connection);
    // Takes a socket out of the indexes; the user's last one emits userOffline.
    void _detach(Connection &connection);
    // The frame rules of the tests apply here: a frame may be dropped or held.
    void _deliver(Connection &connection, const QByteArray &text, const Json &frame);
    void _emit(Connection &connection, const QByteArray &text, const QString &type);

    ActivityLog &_frameLog;
    FrameRules &_frameRules;
    FrameSink *_sink = nullptr;
    FaultObserver _faultObserver;
    QSet<Connection *> _all;
    QMultiHash<qint64, Connection *> _byUser;
    QMultiHash<qint64, Connection *> _byDevice;
};

} // namespace tazu::server
