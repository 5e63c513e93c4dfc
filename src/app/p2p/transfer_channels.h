#pragma once

#include "app/p2p/transfer_channel.h"
#include "app/p2p/transfer_timings.h"
#include "app/rtc/rtc_types.h"
#include "util/completer.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace tazu {

class RtcDataChannel;

// The messages that arrived and are not pulled yet, and the one reader
// waiting for them.
class MessageInbox final {
public:
    void add(TransferMessage message);
    // No more messages after those already here.
    void end();
    [[nodiscard]] bool ended() const { return _ended; }
    [[nodiscard]] bool empty() const { return _messages.empty(); }
    QCoro::Task<std::optional<TransferMessage>> next();
    // A next() that waits gives none.
    void stopWaiting();

private:
    std::deque<TransferMessage> _messages;
    bool _ended = false;
    bool _stopped = false;
    std::optional<Completer<void>> _waiter;
};

// The one data channel of a transfer link, which the downloader opens:
// "file", ordered and reliable, protocol "sctp", id 0.
[[nodiscard]] RtcDataChannelInit fileChannelInit();

// A transfer over a WebRTC data channel, paced on its buffered amount.
class DcChannel final : public QObject, public TransferChannel {
public:
    static constexpr qint64 checkEvery = 1'048'576;
    static constexpr qint64 bufferCap = 4'194'304;

    // `onActivity` records the time of the link's last activity.
    DcChannel(std::shared_ptr<RtcDataChannel> channel, std::function<void()> onActivity, TransferTimings timings);

    QCoro::Task<void> sendBytes(QByteArray bytes) override;
    QCoro::Task<std::optional<TransferMessage>> next() override;
    void stopReading() override;
    QCoro::Task<void> sendText(QString text) override;
    QCoro::Task<void> close() override;

    // The data channel closed: no more messages, and a waiting send fails.
    void closedByPeer();

private:
    QCoro::Task<void> _bufferLowOrPoll();

    std::shared_ptr<RtcDataChannel> _channel;
    std::function<void()> _onActivity;
    TransferTimings _timings;
    qint64 _sinceCheck = 0;
    std::optional<Completer<void>> _lowBuffer;
    MessageInbox _inbox;
};

// A transfer over a TLS socket in 5-byte-header frames. The listening side
// gives the token the peer's hello must carry and delivers nothing before it.
class SocketChannel final : public QObject, public TransferChannel {
public:
    static constexpr qint64 maxPayload = 16'777'216;
    // Before its hello a connection is nobody's: its frame is a hello or
    // nothing, and never makes the listener hold more than this.
    static constexpr qint64 maxHello = 1'024;
    // Bytes a send may leave queued in the socket before it waits for the
    // socket to take them: the system's send buffer keeps the link busy
    // meanwhile. More costs memory and is sent again after a cut.
    static constexpr qint64 queueCap = 262'144;

    // Takes a connected socket with no parent.
    SocketChannel(QSslSocket *socket, std::optional<QByteArray> expectToken);
    ~SocketChannel() override;

    QCoro::Task<void> sendBytes(QByteArray bytes) override;
    QCoro::Task<std::optional<TransferMessage>> next() override;
    void stopReading() override;
    QCoro::Task<void> sendText(QString text) override;
    QCoro::Task<void> sendTextInline(QString text) override;
    QCoro::Task<void> close() override;

    // Whether the opening hello was accepted; true at once on the connecting side.
    [[nodiscard]] Completer<bool>::Awaiter authorised() const { return _authorised.future(); }
    // Ends the channel and drops the connection now.
    void destroy();
    // The hello's time is up: drops the connection unless its hello was
    // judged already, so a hello accepted a moment before keeps its channel.
    void helloTimeUp();

private:
    struct Frame {
        quint8 type = 0;
        QByteArray payload;
        qsizetype filled = 0;
    };

    // Reads frames while a reader can take them (or the hello is due).
    void _pump();
    // One frame complete: the hello, or a message.
    bool _take(quint8 type, QByteArray payload);
    bool _acceptHello(const std::optional<QString> &text) const;
    void _finish();
    void _peerGone();
    [[nodiscard]] bool _open() const;
    QCoro::Task<void> _write(quint8 type, QByteArray payload, bool flush);
    // Waits until no more than `limit` bytes wait in the socket.
    QCoro::Task<void> _drainTo(qint64 limit);
    QPointer<QSslSocket> _socket;
    std::optional<QByteArray> _expectToken;
    Completer<bool> _authorised;
    std::optional<Frame> _frame;
    bool _gone = false;
    Completer<void> _chain;
    std::optional<Completer<void>> _written;
    MessageInbox _inbox;
};

// Puts back the first message the serving side already took, then reads on
// from the inner channel, which it owns.
class Replay final : public TransferChannel {
public:
    Replay(std::shared_ptr<TransferChannel> inner, TransferMessage first);

    QCoro::Task<void> sendBytes(QByteArray bytes) override;
    QCoro::Task<std::optional<TransferMessage>> next() override;
    void stopReading() override;
    QCoro::Task<void> sendText(QString text) override;
    QCoro::Task<void> sendTextInline(QString text) override;
    QCoro::Task<void> close() override;

private:
    std::shared_ptr<TransferChannel> _inner;
    std::optional<TransferMessage> _first;
};

} // namespace tazu
