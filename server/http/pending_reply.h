#pragma once

#include "http/http_request.h"

#include <QPointer>

namespace tazu::server {

class HttpConnection;
struct Reply;

// The way back to a client for one request; it may be used after the
// handler returned (a held request). Does nothing once the client is gone
// or the request was answered.
class PendingReply final {
public:
    PendingReply(const PendingReply &) = delete;
    PendingReply &operator=(const PendingReply &) = delete;
    // The moved-from reply answers nothing.
    PendingReply(PendingReply &&other) noexcept
        : _connection(other._connection), _serial(other._serial), _sent(other._sent) {
        other._sent = true;
    }
    PendingReply &operator=(PendingReply &&) = delete;
    ~PendingReply() = default;

    void send(const Reply &reply);

private:
    friend class HttpConnection;
    PendingReply(HttpConnection *connection, quint64 serial);

    QPointer<HttpConnection> _connection;
    quint64 _serial;
    bool _sent = false;
};

// Receives every request of a listener.
class RequestSink {
public:
    virtual ~RequestSink() = default;
    virtual void handle(HttpRequest request, PendingReply reply) = 0;
};

} // namespace tazu::server
