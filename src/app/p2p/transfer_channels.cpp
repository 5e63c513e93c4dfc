/*
 * Carries transfer messages over a WebRTC data channel or a TLS socket behind one pull interface.
 * Arriving messages go into a MessageInbox, from which a single reader takes them; ending the
 * inbox also makes a waiting send fail. The data channel pushes messages in as they come, whereas
 * the socket cuts its byte stream into frames and stops reading while a message waits, so TCP
 * slows the peer. Waiting loops test their condition again after a wake, so an early wake does no
 * harm. On the listening side nothing reaches the inbox before the hello is accepted. Replay wraps
 * a channel to hand out once more a message already taken.
 */
#include "app/p2p/transfer_channels.h"

#include "app/rtc/rtc_data_channel.h"
#include "crypto/bytes.h"
#include "util/error.h"
#include "util/wake_waiter.h"
#include "protocol/j.h"

#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

#include <cstdio>

namespace tazu {

namespace {

const QString kClosed = QStringLiteral("канал закрыт");
// One type byte (0 text, 1 bytes), then the payload length as four big-endian bytes.
constexpr qint64 kHeaderSize = 5;
// Decrypted bytes the socket holds while nobody pulls; beyond it TCP pushes back.
constexpr qint64 kReadBuffer = 1'048'576;
// The system's buffers of the link, each way; the system doubles it. Left
// to grow on their own they may reach its limits (here 4 MiB to send and
// 32 MiB to receive), and all of that is sent again after a cut; two
// mebibytes still cover a millisecond's delay at a gigabyte a second.
constexpr int kSystemBuffer = 1'048'576;
// How many buffer polls a closing data channel waits for its last messages.
constexpr int kDrainPolls = 40;


} // namespace

void MessageInbox::add(TransferMessage message) {
    if (_ended) {
        return;
    }
    _messages.push_back(std::move(message));
    wakeWaiter(_waiter);
}

// Messages already queued stay and can still be pulled; next() gives none only after the last of
// them.
void MessageInbox::end() {
    _ended = true;
    wakeWaiter(_waiter);
}

void MessageInbox::stopWaiting() {
    _stopped = true;
    wakeWaiter(_waiter);
}

QCoro::Task<std::optional<TransferMessage>> MessageInbox::next() {
    // A stop concerns only a wait in progress: one requested before this call is forgotten here.
    // There is a single waiter slot, so two concurrent calls would overwrite each other's.
    _stopped = false;
    while (_messages.empty() && !_ended && !_stopped) {
        Completer<void> waiter;
        _waiter = waiter;
        co_await waiter;
    }
    if (_messages.empty()) {
        co_return std::nullopt;
    }
    TransferMessage message = std::move(_messages.front());
    _messages.pop_front();
    co_return message;
}

RtcDataChannelInit fileChannelInit() {
    RtcDataChannelInit init;
    init.ordered = true;
    init.protocol = QStringLiteral("sctp");
    init.id = 0;
    return init;
}

DcChannel::DcChannel(std::shared_ptr<RtcDataChannel> channel, std::function<void()> onActivity, TransferTimings timings)
    : _channel(std::move(channel)), _onActivity(std::move(onActivity)), _timings(timings) {
    // The low-buffer signal comes at 1 MiB, well under the 4 MiB cap, so a woken sender has room
    // for several more messages before it must wait again.
    _channel->setBufferedAmountLowThreshold(checkEvery);
    connect(_channel.get(), &RtcDataChannel::textMessage, this, [this](const QString &text) {
        _onActivity();
        _inbox.add(text);
    });
    connect(_channel.get(), &RtcDataChannel::binaryMessage, this, [this](const QByteArray &bytes) {
        _onActivity();
        _inbox.add(bytes);
    });
    connect(_channel.get(), &RtcDataChannel::bufferedAmountLow, this, [this] { wakeWaiter(_lowBuffer); });
    connect(_channel.get(), &RtcDataChannel::closed, this, [this] { closedByPeer(); });
}

// The message is handed over first and the buffer looked at afterwards, once per checkEvery bytes.
// With 64 KiB messages the 16th brings the sum to 1,048,576 and triggers the check; the 15 before
// it return at once. An error thrown from the wait therefore doesn't mean that this message was
// not sent.
QCoro::Task<void> DcChannel::sendBytes(QByteArray bytes) {
    if (!_channel->isOpen()) {
        throw StateError(kClosed);
    }
    const qint64 size = bytes.size();
    _channel->sendBinary(bytes);
    _onActivity();
    _sinceCheck += size;
    if (_sinceCheck < checkEvery) {
        co_return;
    }
    _sinceCheck = 0;
    while (_channel->bufferedAmount() > bufferCap) {
        if (!_channel->isOpen() || _inbox.ended()) {
            throw StateError(kClosed);
        }
        co_await _bufferLowOrPoll();
    }
}

QCoro::Task<void> DcChannel::_bufferLowOrPoll() {
    Completer<void> waiter;
    _lowBuffer = waiter;
    // The timer bounds the wait, so a low-buffer signal that never comes costs one poll interval.
    // Signal and timer may both complete the same waiter, so a second completion must be harmless.
    QTimer::singleShot(_timings.bufferPoll, this, [waiter]() mutable { waiter.complete(); });
    co_await waiter;
}

QCoro::Task<std::optional<TransferMessage>> DcChannel::next() {
    return _inbox.next();
}

void DcChannel::stopReading() {
    _inbox.stopWaiting();
}

// Doesn't wait for the buffer: a closing word may still be queued on return, and close() gives it
// time to leave.
QCoro::Task<void> DcChannel::sendText(QString text) {
    _channel->sendText(text);
    co_return;
}

QCoro::Task<void> DcChannel::close() {
    // The last messages (a receiver's "ok") would be lost in a close that
    // overtakes them, so they leave first, for a bounded time.
    for (int poll = 0; poll < kDrainPolls && _channel->isOpen() && _channel->bufferedAmount() > 0; ++poll) {
        co_await _bufferLowOrPoll();
    }
    // Ends the inbox before the channel is closed, so reader and sender are released even if that
    // close throws.
    closedByPeer();
    try {
        _channel->close();
    } catch (...) {
        // Closing is best effort: the channel may be gone already.
    }
    co_return;
}

void DcChannel::closedByPeer() {
    _inbox.end();
    wakeWaiter(_lowBuffer);
}

SocketChannel::SocketChannel(QSslSocket *socket, std::optional<QByteArray> expectToken)
    : _socket(socket), _expectToken(std::move(expectToken)) {
    // Nothing was written yet, so the first write finds its predecessor finished.
    _chain.complete();
    if (!_expectToken) {
        _authorised.complete(true);
    }
    _socket->setReadBufferSize(kReadBuffer);
    _socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSystemBuffer);
    _socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSystemBuffer);
    connect(_socket, &QSslSocket::readyRead, this, [this] { _pump(); });
    connect(_socket, &QSslSocket::encryptedBytesWritten, this, [this] { wakeWaiter(_written); });
    connect(_socket, &QSslSocket::disconnected, this, [this] { _peerGone(); });
    connect(_socket, &QSslSocket::errorOccurred, this, [this] { _peerGone(); });
    // Bytes may have arrived before readyRead was connected, and they would raise no new signal.
    _pump();
}

SocketChannel::~SocketChannel() {
    if (_socket) {
        // Signals are cut first, since abort() can emit disconnected and would call into an object
        // being destroyed. Deletion is deferred because this may run within one of the socket's
        // own signals.
        _socket->disconnect(this);
        _socket->abort();
        _socket->deleteLater();
    }
}

QCoro::Task<void> SocketChannel::sendBytes(QByteArray bytes) {
    return _write(1, std::move(bytes), false);
}

QCoro::Task<std::optional<TransferMessage>> SocketChannel::next() {
    auto message = co_await _inbox.next();
    // Taking the message may have emptied the inbox, which is what paused reading. Bytes left in
    // the socket announce themselves only once, so reading must be resumed here.
    _pump();
    co_return message;
}

void SocketChannel::stopReading() {
    _inbox.stopWaiting();
}

QCoro::Task<void> SocketChannel::sendText(QString text) {
    return _write(0, text.toUtf8(), true);
}

QCoro::Task<void> SocketChannel::sendTextInline(QString text) {
    return _write(0, text.toUtf8(), false);
}

QCoro::Task<void> SocketChannel::close() {
    destroy();
    co_return;
}

void SocketChannel::destroy() {
    // Reader and writers are released at once, while the connection itself drops on a later turn.
    _finish();
    if (_socket) {
        // Not inside the socket's own signal: abort on the next turn.
        QMetaObject::invokeMethod(
            _socket, [socket = _socket] { socket->abort(); }, Qt::QueuedConnection);
    }
}

void SocketChannel::helloTimeUp() {
    if (!_authorised.isCompleted()) {
        destroy();
    }
}

// Doesn't end the channel directly: whole frames that came before the disconnect are still
// delivered, one per pull, and _pump() finishes once no more can be read.
void SocketChannel::_peerGone() {
    _gone = true;
    _pump();
}

// A frame may arrive in pieces, so its state stays in _frame between calls. Header 01 00 00 01 00
// means a byte message of 256; if 100 bytes are there, filled becomes 100 and the next call asks
// for the other 156.
void SocketChannel::_pump() {
    while (_socket && !_inbox.ended()) {
        const bool helloDue = _expectToken && !_authorised.isCompleted();
        if (!helloDue && !_inbox.empty()) {
            return; // paused until the reader takes what is here
        }
        if (!_frame) {
            if (_socket->bytesAvailable() < kHeaderSize) {
                break;
            }
            const QByteArray header = _socket->read(kHeaderSize);
            const auto type = static_cast<quint8>(header[0]);
            const qint64 length = readU32be(header, 1);
            // Checked before the payload is allocated, so a claimed length can't reserve more than
            // the limit. While the hello is due, 1,024 passes and 1,025 drops the connection.
            if (length > (helloDue ? maxHello : maxPayload) || type > 1) {
                destroy();
                return;
            }
            _frame = Frame{type, QByteArray(static_cast<qsizetype>(length), Qt::Uninitialized), 0};
        }
        Frame &frame = *_frame;
        const qint64 got = _socket->read(frame.payload.data() + frame.filled, frame.payload.size() - frame.filled);
        if (got < 0) {
            destroy();
            return;
        }
        frame.filled += static_cast<qsizetype>(got);
        if (frame.filled < frame.payload.size()) {
            break;
        }
        // Moved out and reset before delivery: if waking the reader resumes it at once, its next()
        // enters _pump() again and must find no finished frame here.
        Frame done = std::move(frame);
        _frame.reset();
        if (!_take(done.type, std::move(done.payload))) {
            return;
        }
    }
    if (_gone) {
        _finish();
    }
}

bool SocketChannel::_take(quint8 type, QByteArray payload) {
    std::optional<QString> text;
    if (type == 0) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString decoded = decoder(payload);
        if (!decoder.hasError()) {
            text = std::move(decoded);
        }
    }
    // The first frame is consumed as the hello and never reaches the reader. A byte frame or
    // invalid UTF-8 leaves the text empty and is refused.
    if (_expectToken && !_authorised.isCompleted()) {
        if (!_acceptHello(text)) {
            destroy();
            return false;
        }
        _authorised.complete(true);
        return true;
    }
    if (type == 1) {
        _inbox.add(std::move(payload));
    } else if (text) {
        _inbox.add(std::move(*text));
    } else {
        std::fprintf(stderr, "передача: пропущен текстовый кадр не в UTF-8 (%lld байт)\n",
            static_cast<long long>(payload.size()));
    }
    return true;
}

bool SocketChannel::_acceptHello(const std::optional<QString> &text) const {
    if (!text) {
        return false;
    }
    // Parsing without exceptions yields a discarded value on bad input, which the object test
    // below rejects.
    const Json hello = Json::parse(text->toStdString(), nullptr, false);
    if (!hello.is_object() || hello.value("t", Json()) != "hello" || !hello.contains("token") ||
        !hello["token"].is_string()) {
        return false;
    }
    const auto token = QByteArray::fromBase64Encoding(QByteArray::fromStdString(hello["token"].get<std::string>()),
        QByteArray::AbortOnBase64DecodingErrors);
    return token && token.decoded.size() == _expectToken->size() && bytesEqual(token.decoded, *_expectToken);
}

void SocketChannel::_finish() {
    // Also runs after an accepted hello, so it relies on the first completion standing.
    _authorised.complete(false);
    _inbox.end();
    wakeWaiter(_written);
}

// Writes queue in call order: each puts its own completer at the end of the chain before its first
// wait, then awaits the one it replaced. Header and payload thus stay together, and a later write
// starts only after the earlier one has drained to its limit.
QCoro::Task<void> SocketChannel::_write(quint8 type, QByteArray payload, bool flush) {
    Completer<void> mine;
    const Completer<void> previous = std::exchange(_chain, mine);
    co_await previous;
    std::exception_ptr failure;
    try {
        if (!_open()) {
            throw StateError(kClosed);
        }
        QByteArray header(1, static_cast<char>(type));
        header += u32be(payload.size());
        _socket->write(header);
        _socket->write(payload);
        co_await _drainTo(flush ? 0 : queueCap);
    } catch (...) {
        failure = std::current_exception();
    }
    // Completed on failure too, otherwise each later write would wait forever; hence the exception
    // is held until after this.
    mine.complete();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> SocketChannel::_drainTo(qint64 limit) {
    // Counts both plain bytes not yet encrypted and encrypted bytes not yet taken by the system. A
    // limit of 0 means the system has them all, not that the peer does.
    while (_open() && _socket->bytesToWrite() + _socket->encryptedBytesToWrite() > limit) {
        Completer<void> waiter;
        _written = waiter;
        co_await waiter;
    }
    if (!_open()) {
        throw StateError(kClosed);
    }
}

bool SocketChannel::_open() const {
    // The ended inbox matters because destroy() aborts later: until then the socket may still
    // report itself connected.
    return _socket && !_inbox.ended() && _socket->state() == QAbstractSocket::ConnectedState;
}

Replay::Replay(std::shared_ptr<TransferChannel> inner, TransferMessage first)
    : _inner(std::move(inner)), _first(std::move(first)) {}

QCoro::Task<void> Replay::sendBytes(QByteArray bytes) {
    return _inner->sendBytes(std::move(bytes));
}

QCoro::Task<std::optional<TransferMessage>> Replay::next() {
    if (_first) {
        std::optional<TransferMessage> first = std::move(_first);
        // A moved-from optional still holds a value, so without the reset the message would be
        // given out again.
        _first.reset();
        co_return first;
    }
    co_return co_await _inner->next();
}

void Replay::stopReading() {
    _inner->stopReading();
}

QCoro::Task<void> Replay::sendText(QString text) {
    return _inner->sendText(std::move(text));
}

QCoro::Task<void> Replay::sendTextInline(QString text) {
    return _inner->sendTextInline(std::move(text));
}

QCoro::Task<void> Replay::close() {
    _first.reset();
    return _inner->close();
}

} // namespace tazu
