/*
 * Drives one client socket through a state machine: bytes gather into a head, the head decides how
 * the body is taken, and the finished request goes to the sink with a PendingReply. No further
 * request is read until answer() has written the reply, so a connection serves its requests one at
 * a time. With keep-alive the state then returns to head, by way of discardBody when a refused
 * body is still to come. One timer serves the idle, head and body waits in turn. A WebSocket
 * upgrade leaves the machine with its socket.
 */
#include "http/http_connection.h"

#include "api/api_errors.h"
#include "crypto/bytes.h"
#include "http/file_streamer.h"
#include "http/pending_reply.h"
#include "http/reply.h"
#include "http/spooled_body.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace tazu::server {

namespace {

// Heads are small; a longer one is refused.
constexpr qsizetype kMaxHead = 64 * 1024;
// What the socket holds unread before the peer has to wait.
constexpr qint64 kReadBuffer = 1024 * 1024;
constexpr qint64 kBodySlice = 256 * 1024;
constexpr int kFileNameBytes = 16;
const QByteArray kHeadEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray kSocketPath = QByteArrayLiteral("/ws");

QByteArray reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

HttpRequest requestOf(const HttpHead &head) {
    HttpRequest request;
    request.method = QString::fromLatin1(head.method);
    // The split is made in the undecoded target, so an encoded %3F does not start a query. For
    // /a?b=1 the index is 2 and the query is b=1.
    const qsizetype question = head.target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(head.rawPath());
    if (question >= 0) {
        request.query = QUrlQuery(QString::fromUtf8(head.target.mid(question + 1)));
    }
    for (const auto &[name, value] : head.headers) {
        request.headers.insert(name, value);
    }
    return request;
}

} // namespace

PendingReply::PendingReply(HttpConnection *connection, quint64 serial) : _connection(connection), _serial(serial) {}

// Just the first send gets through. The serial goes back with the reply, so that the connection
// can tell which request it answers.
void PendingReply::send(const Reply &reply) {
    if (_sent || !_connection) {
        return;
    }
    _sent = true;
    _connection->answer(_serial, reply);
}

HttpConnection::HttpConnection(QTcpSocket *socket, const BodyRules &rules, const ConnectionDeadlines &deadlines,
                               RequestSink &sink, bool takesUpgrades, QObject *parent)
    : QObject(parent), _socket(socket), _rules(rules), _deadlines(deadlines), _sink(sink),
      _takesUpgrades(takesUpgrades) {
    socket->setParent(this);
    socket->setReadBufferSize(kReadBuffer);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::_process);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::_gone);
    _deadline.setSingleShot(true);
    connect(&_deadline, &QTimer::timeout, this, &HttpConnection::_expired);
    _arm(_deadlines.idle);
    // Bytes may have come with the connection itself.
    QTimer::singleShot(0, this, &HttpConnection::_process);
}

HttpConnection::~HttpConnection() {
    // _file is still set only when a body was cut short, so the partial file goes; a finished body
    // has already reset it and handed its path on.
    if (_file) {
        _file->close();
        QFile::remove(_filePath);
    }
}

void HttpConnection::_gone() {
    _state = State::closed;
    _deadline.stop();
    // Deferred, because the socket may report the disconnect from inside one of this object's own
    // calls.
    deleteLater();
}

void HttpConnection::_arm(std::chrono::milliseconds after) {
    _deadline.start(after);
}

void HttpConnection::_expired() {
    if (!_socket) {
        return;
    }
    // With no byte of a next request there is nothing to answer, so the connection closes without
    // a reply; otherwise the peer gets a 408.
    const bool idle = _state == State::head && _headBytes.isEmpty() && _pending.isEmpty();
    if (idle) {
        _state = State::closed;
        _socket->disconnectFromHost();
        return;
    }
    if (_state == State::head || _state == State::memoryBody || _state == State::spoolBody
        || _state == State::discardBody) {
        _fail(408, QStringLiteral("bad_request"), QStringLiteral("Запрос не пришёл вовремя"));
    }
}

QByteArray HttpConnection::_take(qint64 max) {
    // Leftovers from reading the head are older than anything in the socket and must go first. The
    // chunk may be shorter than max even when the socket holds more.
    if (!_pending.isEmpty()) {
        const QByteArray chunk = _pending.left(max);
        _pending.remove(0, chunk.size());
        return chunk;
    }
    return _socket->read(max);
}

void HttpConnection::_process() {
    bool progress = true;
    // One readyRead may bring a head and its body together, so steps repeat until one lacks bytes.
    // _socket turns null when an upgrade gives it away.
    while (progress && _socket) {
        switch (_state) {
        case State::head:
            progress = _readHead();
            break;
        case State::memoryBody:
        case State::spoolBody:
        case State::discardBody:
            progress = _readBody();
            break;
        case State::handling:
        case State::streaming:
        case State::closed:
            return;
        }
    }
}

bool HttpConnection::_readHead() {
    // A WebSocket upgrade is read again by the WebSocket server, so a head
    // starting afresh is read inside a transaction of the socket.
    if (_headBytes.isEmpty() && _pending.isEmpty() && !_socket->isTransactionStarted()) {
        _socket->startTransaction();
    }
    const qsizetype checkedBefore = _headBytes.size();
    // The end mark is four bytes long and up to three may have come earlier. If 100 bytes ended in
    // \r\n\r, the search starts at 97 and finds the mark once \n arrives.
    const qsizetype searchFrom = std::max<qsizetype>(0, checkedBefore - 3);
    _headBytes += _pending;
    _pending.clear();
    _headBytes += _socket->readAll();
    // Armed at the first bytes only: a peer that sends its head in tiny pieces does not push the
    // deadline back.
    if (checkedBefore == 0 && !_headBytes.isEmpty()) {
        _arm(_deadlines.head);
    }
    const qsizetype end = _headBytes.indexOf(kHeadEnd, searchFrom);
    // Only the head is judged: a body that came along may hold any byte.
    const QByteArray head = end < 0 ? _headBytes : _headBytes.left(end + kHeadEnd.size());
    if (!HttpHead::mayBegin(head, checkedBefore)) {
        _fail(400, QStringLiteral("bad_request"), QStringLiteral("Неверный запрос"));
        return false;
    }
    if (end < 0) {
        if (_headBytes.size() > kMaxHead) {
            _fail(431, QStringLiteral("bad_request"), QStringLiteral("Слишком длинный заголовок запроса"));
        }
        return false;
    }
    // These bytes have already left the socket: they begin the body or the next request, and are
    // used up before the socket is read again.
    _pending = _headBytes.mid(end + kHeadEnd.size());
    const auto parsed = HttpHead::parse(head);
    _headBytes.clear();
    const bool fresh = _socket->isTransactionStarted();
    if (!parsed) {
        _fail(400, QStringLiteral("bad_request"), QStringLiteral("Неверный запрос"));
        return false;
    }
    _head = *parsed;
    if (_head.upgrade) {
        // The handover needs a head read wholly inside the transaction, with nothing after it; an
        // upgrade that misses any condition here gets a 404.
        if (_takesUpgrades && fresh && _pending.isEmpty() && _head.rawPath() == kSocketPath) {
            // The rollback puts the head back for the next reader. The read limit is lifted and
            // the signals are cut before the socket leaves, so this object no longer reacts to it.
            _socket->rollbackTransaction();
            _socket->setReadBufferSize(0);
            disconnect(_socket, nullptr, this, nullptr);
            QTcpSocket *socket = _socket;
            _socket = nullptr;
            _state = State::closed;
            // The socket is still a child of this object, so whoever receives it must give it
            // another parent before the deferred delete runs.
            emit upgraded(socket);
            deleteLater();
            return false;
        }
        _fail(404, QStringLiteral("not_found"), QStringLiteral("Нет такого метода"));
        return false;
    }
    // Until the commit the socket keeps a copy of all that is read from it, which would then
    // include the body.
    if (fresh) {
        _socket->commitTransaction();
    }
    _startBody();
    return true;
}

void HttpConnection::_startBody() {
    if (_head.chunked) {
        _fail(411, QStringLiteral("bad_request"), QStringLiteral("Нужна длина тела запроса"));
        return;
    }
    if (!_head.hostIsValid()) {
        _fail(400, QStringLiteral("bad_request"), QStringLiteral("Неверный запрос: заголовок Host"));
        return;
    }
    const qint64 length = _head.contentLength.value_or(0);
    const bool spools = _rules.spools && _rules.spools(_head.method, _head.rawPath());
    const bool waitsForGoAhead = _head.header("expect").toLower() == "100-continue";
    if (length > (spools ? _rules.spoolLimit : _rules.memoryLimit)) {
        // Refused on its declared length; the body is skipped once answered,
        // so that the client reads the answer and the connection stays usable.
        // A client still waiting for a go-ahead sends none: the connection ends.
        _discardAfter = waitsForGoAhead ? 0 : length;
        _head.keepAlive = _head.keepAlive && !waitsForGoAhead;
        // The refusal still passes through the sink, marked tooLarge and with no bytes read. A
        // length equal to the limit is accepted.
        _dispatch(std::make_shared<SpooledBody>(SpooledBody::State::tooLarge, QString(), length, QByteArray()));
        return;
    }
    // Sent only after the limit check, so that no client is invited to send a body that is
    // refused.
    if (waitsForGoAhead && length > 0) {
        _socket->write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
    }
    _left = length;
    _body.clear();
    if (length == 0) {
        _dispatch(nullptr);
        return;
    }
    _arm(_deadlines.bodyGap);
    if (!spools) {
        _state = State::memoryBody;
        return;
    }
    _filePath = _rules.spoolDir + QStringLiteral("/upload-") + hexOf(randomBytes(kFileNameBytes));
    _file = std::make_unique<QFile>(_filePath);
    // A failed open does not stop the request: the body is still read to its end, which keeps the
    // connection in step, and is then reported as failed.
    _writeFailed = !_file->open(QIODevice::WriteOnly | QIODevice::NewOnly);
    _hash.reset();
    _spooled = 0;
    _state = State::spoolBody;
}

bool HttpConnection::_readBody() {
    // Never reads past the body, whose end may be followed by the next request. A body of 600000
    // bytes takes at least three reads, of 262144, 262144 and 75712 at most.
    const QByteArray chunk = _take(std::min(_left, kBodySlice));
    if (chunk.isEmpty()) {
        return false;
    }
    _arm(_deadlines.bodyGap);
    _left -= chunk.size();
    if (_state == State::memoryBody) {
        _body += chunk;
    } else if (_state == State::spoolBody) {
        if (!_writeFailed && _file->write(chunk) != chunk.size()) {
            _writeFailed = true;
        }
        _hash.addData(chunk);
        _spooled += chunk.size();
    }
    if (_left > 0) {
        return true;
    }
    if (_state == State::discardBody) {
        _state = State::head;
        return true;
    }
    if (_state == State::memoryBody) {
        _dispatch(nullptr);
        return true;
    }
    // Buffered bytes may fail to reach the file only now, so the flush must be judged before the
    // body is called stored.
    _writeFailed = !_file->flush() || _writeFailed;
    _file->close();
    _file.reset();
    if (_writeFailed) {
        QFile::remove(_filePath);
        _filePath.clear();
    }
    const auto state = _writeFailed ? SpooledBody::State::failed : SpooledBody::State::stored;
    auto spooled = std::make_shared<SpooledBody>(state, _filePath, _spooled, _hash.result());
    _filePath.clear();
    _dispatch(std::move(spooled));
    return true;
}

void HttpConnection::_dispatch(std::shared_ptr<SpooledBody> spooled) {
    HttpRequest request = requestOf(_head);
    request.body = std::exchange(_body, QByteArray());
    request.spooled = std::move(spooled);
    // Must be set before the sink is called: it may answer within handle(), and answer() drops
    // replies in any other state. By the time handle() returns, the state may have moved on again.
    _state = State::handling;
    _deadline.stop();
    _sink.handle(std::move(request), PendingReply(this, ++_serial));
}

void HttpConnection::answer(quint64 serial, const Reply &reply) {
    // A late reply is dropped here: one with serial 4 does nothing while request 5 is being
    // handled.
    if (_state != State::handling || serial != _serial || !_socket) {
        return;
    }
    const qint64 length = reply.file ? reply.fileSize : reply.body.size();
    QByteArray out = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status)
                     + QByteArrayLiteral("\r\nContent-Type: ") + reply.contentType
                     + QByteArrayLiteral("\r\nContent-Length: ") + QByteArray::number(length) + "\r\n";
    if (!_head.keepAlive) {
        out += QByteArrayLiteral("Connection: close\r\n");
    }
    out += "\r\n";
    if (!reply.file) {
        _socket->write(out + reply.body);
        _responseDone();
        return;
    }
    _socket->write(out);
    // Keeps _process from reading and answer() from writing into the middle of the file; the
    // streamer's callback ends this state.
    _state = State::streaming;
    FileStreamer::start(_socket, reply.file, reply.fileSize, this, [this] { _responseDone(); });
}

void HttpConnection::_responseDone() {
    if (!_head.keepAlive) {
        _state = State::closed;
        _socket->disconnectFromHost();
        return;
    }
    // The state is chosen before the exchange clears _discardAfter. After a refused body of 1500
    // bytes, _left becomes 1500 and discardBody skips exactly that many.
    _state = _discardAfter > 0 ? State::discardBody : State::head;
    _left = std::exchange(_discardAfter, 0);
    _arm(_state == State::discardBody ? _deadlines.bodyGap : _deadlines.idle);
    // The next request is read on a later turn, never inside a handler.
    QTimer::singleShot(0, this, &HttpConnection::_process);
}

void HttpConnection::_fail(int status, const QString &code, const QString &message) {
    if (!_socket) {
        return;
    }
    // No request may have been dispatched yet, so the state is set to handling and the current
    // serial passed to satisfy answer(). Clearing keepAlive closes the connection after the error,
    // as the place of the next request in the stream may be unknown.
    _head.keepAlive = false;
    _state = State::handling;
    answer(_serial, Reply::error(ApiError(status, code, message)));
}

} // namespace tazu::server
