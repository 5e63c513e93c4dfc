#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>
#include <variant>

namespace tazu {

// One message of a transfer: a text or a byte array.
using TransferMessage = std::variant<QString, QByteArray>;

// A two-way, ordered message link between two devices that carries one
// transfer. It has one reader, which pulls messages; a reader that stops
// pulling pauses the channel.
class TransferChannel {
public:
    TransferChannel() = default;
    virtual ~TransferChannel() = default;
    TransferChannel(const TransferChannel &) = delete;
    TransferChannel &operator=(const TransferChannel &) = delete;

    // Sends one binary message; waits while the link is full.
    virtual QCoro::Task<void> sendBytes(QByteArray bytes) = 0;
    // The next message in arrival order; none once the channel has ended.
    virtual QCoro::Task<std::optional<TransferMessage>> next() = 0;
    // Ends a next() that waits with none, for a reader that gives up; the
    // channel goes on, and a later next() waits as before.
    virtual void stopReading() = 0;
    // Sends one text message.
    virtual QCoro::Task<void> sendText(QString text) = 0;
    // Sends one text message amid a stream of bytes: it keeps its place
    // among them but, unlike a closing word, need not reach the link before
    // the send returns.
    virtual QCoro::Task<void> sendTextInline(QString text) { return sendText(std::move(text)); }
    // Ends the channel on both sides; never throws.
    virtual QCoro::Task<void> close() = 0;
};

} // namespace tazu
