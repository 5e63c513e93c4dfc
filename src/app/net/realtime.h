#pragma once

#include "app/net/net_timings.h"
#include "protocol/j.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QWebSocket;

namespace tazu {

enum class RealtimeState { offline, connecting, online };

// The realtime socket of one signed-in session: authenticates with the
// token, pings, reconnects on a fixed back-off after a loss, stops for good
// when the server rejects the token, publishes every incoming frame and
// sends frames at once or once the socket is online.
class Realtime final : public QObject {
    Q_OBJECT

public:
    Realtime(QString token, std::optional<QByteArray> devCa, QUrl wsUri, bool notifications = false,
             NetTimings timings = {}, QObject *parent = nullptr);
    ~Realtime() override;

    [[nodiscard]] RealtimeState state() const { return _state; }
    // Called when the server closes with the token-rejected code.
    void setOnAuthRejected(std::function<void()> hook) { _onAuthRejected = std::move(hook); }
    // The delay of the pending reconnect, if one is pending.
    [[nodiscard]] std::optional<std::chrono::milliseconds> retryDelay() const;

    void start();
    // Closes the connection and cancels every timer; waiting sends fail.
    void stop();
    // Stops, and deletes itself once the connection it closed is gone: the
    // close handshake carries out what was sent last (a hang-up on logout).
    void retire();
    // Reconnects at once with a fresh back-off when the connection is lost.
    void kick();

    // Fire and forget; dropped when there is no open connection.
    void send(const Json &frame);
    // Hands what was sent so far to the system now rather than on the next
    // turn of the event loop: a request on another connection made after
    // this then reaches the server after those frames.
    void flush();
    // Completes once the frame was handed to the connection, waiting for the
    // socket to come online when it is not.
    QCoro::Task<void> sendWhenOnline(Json frame);

signals:
    void stateChanged(tazu::RealtimeState state);
    // Every decoded incoming frame, in arrival order.
    void frames(const tazu::J &frame);
    // Emitted by stop(); ends every wait for the socket to come online.
    void stopped();

private:
    void _connect();
    void _opened();
    void _receive(const QString &text);
    void _lost();
    void _setState(RealtimeState state);
    void _drop();

    QString _token;
    std::optional<QByteArray> _devCa;
    QUrl _wsUri;
    bool _notifications;
    NetTimings _timings;
    RealtimeState _state = RealtimeState::offline;
    // A child of this object; replaced on every connect.
    QWebSocket *_socket = nullptr;
    // The last connection dropped while open, until its close handshake ends.
    QPointer<QWebSocket> _closing;
    bool _open = false;
    QTimer _retry;
    QTimer _ping;
    QTimer _connectLimit;
    int _attempts = 0;
    bool _stopped = true;
    std::function<void()> _onAuthRejected;
};

} // namespace tazu
