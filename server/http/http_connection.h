#pragma once

#include "http/body_rules.h"
#include "http/connection_deadlines.h"
#include "http/http_head.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QFile;
class QTcpSocket;

namespace tazu::server {

class RequestSink;
class SpooledBody;
struct Reply;

// One client connection, HTTP/1.1 with keep-alive, one request at a time.
// Bodies are read as they arrive: a large upload goes straight to a file,
// other bodies are held in memory up to their limit, and a body over its
// limit is refused on its declared length and skipped unread. A WebSocket
// upgrade hands the socket, its request unread, to whoever takes it. A peer
// that stalls is dropped after its deadline.
class HttpConnection final : public QObject {
    Q_OBJECT

public:
    // Takes the socket over.
    HttpConnection(QTcpSocket *socket, const BodyRules &rules, const ConnectionDeadlines &deadlines,
                   RequestSink &sink, bool takesUpgrades, QObject *parent);
    ~HttpConnection() override;

    // Answers request `serial`, when it is the one waiting.
    void answer(quint64 serial, const Reply &reply);

signals:
    // An upgrade of /ws: the socket, with its request to be read again, is
    // the receiver's from now on.
    void upgraded(QTcpSocket *socket);

private:
    enum class State { head, memoryBody, spoolBody, discardBody, handling, streaming, closed };

    void _process();
    // Whether a step was made.
    bool _readHead();
    bool _readBody();
    void _startBody();
    void _dispatch(std::shared_ptr<SpooledBody> spooled);
    void _responseDone();
    // Answers without routing and ends the connection.
    void _fail(int status, const QString &code, const QString &message);
    void _gone();
    // Restarts the one deadline running; the state tells which one it is.
    void _arm(std::chrono::milliseconds after);
    void _expired();
    [[nodiscard]] QByteArray _take(qint64 max);

    QPointer<QTcpSocket> _socket;
    BodyRules _rules;
    ConnectionDeadlines _deadlines;
    QTimer _deadline;
    RequestSink &_sink;
    bool _takesUpgrades;
    State _state = State::head;
    QByteArray _pending; // read from the socket, not yet used
    QByteArray _headBytes;
    HttpHead _head;
    qint64 _left = 0;
    qint64 _discardAfter = 0;
    QByteArray _body;
    std::unique_ptr<QFile> _file;
    QString _filePath;
    QCryptographicHash _hash{QCryptographicHash::Sha256};
    qint64 _spooled = 0;
    bool _writeFailed = false;
    quint64 _serial = 0;
};

} // namespace tazu::server
