#pragma once

#include "app/p2p/transfer_channel.h"
#include "util/error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class FileSource;
class ReceiveSink;

// The sizes of one kind of channel. Every transfer uses the same block size;
// only the sender looks at the frame size.
struct TransferProtocol {
    qint64 frameSize = 0;
    qint64 blockSize = 0;

    static const TransferProtocol dataChannel;
    static const TransferProtocol lan;
};
inline constexpr TransferProtocol TransferProtocol::dataChannel{65'536, 16'777'216};
inline constexpr TransferProtocol TransferProtocol::lan{262'144, 16'777'216};

// A failed transfer. A retryable one broke on the link and may resume from
// the last verified block; any other means the data or the file is wrong.
class TransferException final : public TazuError {
public:
    TransferException(QString message, bool retryable) : TazuError(std::move(message)), _retryable(retryable) {}
    [[nodiscard]] bool retryable() const noexcept { return _retryable; }

private:
    bool _retryable;
};

using OffsetCallback = std::function<void(qint64 offset)>;
using ProgressCallback = std::function<void(qint64 wireBytes, qint64 savedBytes)>;

// Streams one file to the receiver that asked for it. One run per attempt;
// the owner closes the channel afterwards.
class FileSender final {
public:
    FileSender(std::shared_ptr<TransferChannel> channel, std::shared_ptr<FileSource> source, TransferProtocol protocol,
        OffsetCallback onOffset, bool allowZip, ProgressCallback onProgress);

    // Done once the receiver confirmed; a TransferException otherwise.
    QCoro::Task<void> run();

private:
    struct Marks;
    struct Ahead;

    // Reads the receiver's messages beside the send loop and only records them.
    static QCoro::Task<void> _listen(std::shared_ptr<TransferChannel> channel, std::shared_ptr<Marks> marks, bool allowZip);
    QCoro::Task<void> _sendFile(std::shared_ptr<Marks> marks);
    QCoro::Task<void> _sendBlocks(std::shared_ptr<Marks> marks, qint64 offset, Ahead &ahead);
    // Reads the pieces ahead of the sending, feeds the block digests and
    // starts the compressing, until the file is read or the sending stops.
    static QCoro::Task<void> _feed(std::shared_ptr<Ahead> ahead);
    QCoro::Task<void> _fail(QString text);

    std::shared_ptr<TransferChannel> _channel;
    std::shared_ptr<FileSource> _source;
    TransferProtocol _protocol;
    OffsetCallback _onOffset;
    bool _allowZip;
    ProgressCallback _onProgress;
};

// Fetches one file of a known size into a sink, resuming where the sink
// left off. One run per attempt.
class FileReceiver final {
public:
    FileReceiver(std::shared_ptr<TransferChannel> channel, std::shared_ptr<ReceiveSink> sink, qint64 size, bool verify,
        OffsetCallback onOffset, ProgressCallback onProgress);

    // Done once the whole file is in the sink and "ok" went out.
    QCoro::Task<void> run();

private:
    struct Arrival;
    struct Check;
    struct Write;
    struct Settling;
    struct Progress;

    QCoro::Task<void> _receive(qint64 offset);
    QCoro::Task<void> _readPieces(Progress &progress);
    // The next message; cut short (none) when the settling beside it failed.
    QCoro::Task<std::optional<TransferMessage>> _next(Progress &progress);
    // `expanded` is the piece's length once a compressed piece is expanded.
    QCoro::Task<void> _takePiece(QByteArray bytes, std::optional<qint64> expanded, Progress &progress);
    static void _handOver(Arrival arrival, Progress &progress);
    // Expands, digests and writes what was read, in order, off the reading;
    // checks each block once its digest is in. Progress is what is written.
    QCoro::Task<void> _settle(Progress &progress);
    QCoro::Task<void> _settleOne(Arrival arrival, Progress &progress, Settling &settling);
    // Asks the sink to write what is gathered.
    QCoro::Task<void> _writeBatch(Progress &progress, Settling &settling);
    // Waits for the oldest write and counts it.
    QCoro::Task<void> _finishWrite(Progress &progress, Settling &settling);
    // Checks the oldest block read whole and keeps it.
    QCoro::Task<void> _check(Settling &settling);

    std::shared_ptr<TransferChannel> _channel;
    std::shared_ptr<ReceiveSink> _sink;
    qint64 _size;
    bool _verify;
    OffsetCallback _onOffset;
    ProgressCallback _onProgress;
};

} // namespace tazu
