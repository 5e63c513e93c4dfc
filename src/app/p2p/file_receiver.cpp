#include "app/p2p/transfer_protocol.h"

#include "app/media/expand_piece.h"
#include "app/p2p/block_digest.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/transfer_wire.h"
#include "util/detached.h"
#include "util/on_worker.h"
#include "util/wake_waiter.h"

#include <deque>

namespace tazu {

namespace {

const QString kBadPart = QStringLiteral("Недокачанный файл повреждён (%1 из %2)");
const QString kBrokenPiece = QStringLiteral("Повреждённый сжатый кусок");
const QString kBrokenZip = QStringLiteral("Сжатый файл повреждён — скачайте заново");
const QString kTooMuch = QStringLiteral("Пришло больше, чем в файле");
const QString kPieceCut = QStringLiteral("Сжатый кусок пришёл не целиком");
const QString kBadPieceSize = QStringLiteral("Неверный размер сжатого куска");
const QString kOutOfOrder = QStringLiteral("Куски файла пришли не по порядку — скачайте заново");
const QString kDamaged = QStringLiteral("Файл пришёл повреждённым — скачайте заново");
const QString kSenderAborted = QStringLiteral("Отправитель прервал передачу");
const QString kEndedEarly = QStringLiteral("Передача закончилась раньше времени: %1 из %2");

// Bytes the receiver reads ahead of its writes. What is read and not yet
// written is sent again after a cut, so it stays at a write and a batch.
constexpr qint64 kReceiveAhead = 4'194'304;
// Blocks read whole whose digests may still be running, beside the block
// being read. With one, the settling often stood waiting for the last
// block's digest while the pieces of the next one waited for theirs.
constexpr std::size_t kBlocksChecking = 2;
// Writes the receiver keeps queued at its sink: one on its way to the disk
// while the next batch gathers.
constexpr std::size_t kWritesAhead = 1;
// Frames are written together up to this size. Every write is a trip to a
// worker and back through the receiving thread, which is busy decrypting:
// with smaller batches those trips, not the disk, held the link back.
constexpr qint64 kWriteBatch = 2'097'152;

// A failure of the data rather than of the link: the peer hears of it.
bool wrongData(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransferException &failure) {
        return !failure.retryable();
    } catch (...) {
        return false;
    }
}

// The meeting point of the reading and the settling beside it: whether the
// settling failed, and the read to cut short when it does (no message may
// come while the sender waits for word); who waits for whom.
struct SettleWatch {
    bool failed = false;
    std::optional<Completer<std::optional<TransferMessage>>> reading;
    // The last read of the channel, done once it has left the channel.
    std::optional<Completer<void>> readerGone;
    // The reader waiting for the settling to catch up.
    std::optional<Completer<void>> room;
    // The settling waiting for something read or a block's digest.
    std::optional<Completer<void>> arrived;

    void fail() {
        failed = true;
        if (reading) {
            reading->complete(std::nullopt);
        }
        wakeWaiter(room);
    }
};

// Wakes the settling once a block's digest is in, so a damaged block is
// caught though nothing more arrives.
QCoro::Task<void> wakeWhenDigested(Completer<QString>::Awaiter digest, std::shared_ptr<SettleWatch> watch) {
    try {
        co_await digest;
    } catch (...) {
        // The settling meets the failure when it checks the block.
    }
    wakeWaiter(watch->arrived);
}

QCoro::Task<void> expandInto(Completer<QByteArray> plain, QByteArray packed, qint64 expanded) {
    auto working = onWorker<QByteArray>([packed, expanded] { return expandPiece(packed, expanded); });
    try {
        plain.complete(co_await std::move(working));
    } catch (...) {
        plain.fail(std::make_exception_ptr(TransferException(kBrokenZip, false)));
    }
}

QCoro::Task<void> deliverNext(
    std::shared_ptr<TransferChannel> channel, Completer<std::optional<TransferMessage>> into, Completer<void> gone) {
    auto reading = wire::nextOrNone(std::move(channel));
    into.complete(co_await std::move(reading));
    gone.complete();
}

} // namespace

// What the reading hands to the settling, in arrival order: a piece (its
// bytes once expanded, and the digest of its block) or the end of a block.
struct FileReceiver::Arrival {
    qint64 length = 0;
    qint64 wire = 0;
    Completer<QByteArray> plain;
    std::optional<BlockDigest> digest;
    // Set for the end of a block: where it ends and the digest the sender gave.
    std::optional<qint64> blockEnd;
    std::optional<QString> expected;
};

// A block read whole whose digest is still being worked out.
struct FileReceiver::Check {
    qint64 end = 0;
    std::optional<QString> expected;
    Completer<QString>::Awaiter digest;
};

// A write of the sink on its way, and what it moves.
struct FileReceiver::Write {
    QCoro::Task<void> task;
    qint64 length = 0;
    qint64 wire = 0;
};

// What the settling has in hand: writes running, blocks being checked.
struct FileReceiver::Settling {
    // Expanded pieces gathered for the next write, and what they stand for.
    QByteArrayList batch;
    qint64 batchLength = 0;
    qint64 batchWire = 0;
    std::deque<Write> writes;
    std::deque<Check> checks;
    qint64 written = 0;
    qint64 writtenWire = 0;
};

struct FileReceiver::Progress {
    qint64 offset = 0;
    qint64 blockStart = 0;
    qint64 received = 0;
    qint64 wire = 0;
    // Null when the blocks are not checked.
    std::optional<BlockDigest> digest;
    std::deque<Arrival> arrivals;
    // Bytes read and not yet written.
    qint64 held = 0;
    bool readingDone = false;
    std::shared_ptr<SettleWatch> watch = std::make_shared<SettleWatch>();
};

FileReceiver::FileReceiver(std::shared_ptr<TransferChannel> channel, std::shared_ptr<ReceiveSink> sink, qint64 size,
    bool verify, OffsetCallback onOffset, ProgressCallback onProgress)
    : _channel(std::move(channel)), _sink(std::move(sink)), _size(size), _verify(verify),
      _onOffset(std::move(onOffset)), _onProgress(std::move(onProgress)) {}

QCoro::Task<void> FileReceiver::run() {
    auto starting = _sink->start();
    const qint64 offset = co_await std::move(starting);
    if (!wire::validOffset(offset, _size)) {
        throw TransferException(kBadPart.arg(offset).arg(_size), false);
    }
    std::exception_ptr failure;
    try {
        auto receiving = _receive(offset);
        co_await std::move(receiving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    try {
        auto pausing = _sink->pause();
        co_await std::move(pausing);
    } catch (...) {
        // The transfer's own failure is the one to report.
    }
    if (wrongData(failure)) {
        auto telling = wire::sendQuietly(*_channel, wire::errText(errorMessage(failure)));
        co_await std::move(telling);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> FileReceiver::_receive(qint64 offset) {
    Json ask = Json::object();
    ask["t"] = "get";
    ask["o"] = offset;
    if (!_verify) {
        ask["hash"] = false;
    }
    ask["zip"] = wire::kZipLabel;
    auto asking = wire::sendGuarded(*_channel, wire::wireText(ask), wire::kToSender);
    co_await std::move(asking);
    _onOffset(offset);

    Progress progress;
    progress.offset = offset;
    progress.blockStart = offset;
    progress.received = offset;
    if (_verify) {
        progress.digest.emplace();
    }
    auto settling = _settle(progress);
    std::exception_ptr readFailure;
    try {
        auto reading = _readPieces(progress);
        co_await std::move(reading);
    } catch (...) {
        readFailure = std::current_exception();
    }
    // What was read is written, and its whole blocks checked, before
    // anything else is said of the file: a resume then starts after them.
    progress.readingDone = true;
    wakeWaiter(progress.watch->arrived);
    std::exception_ptr settleFailure;
    try {
        co_await std::move(settling);
    } catch (...) {
        settleFailure = std::current_exception();
    }
    // A read cut short still waits in the channel: it ends with the
    // receiver, not with the channel, which may outlive the receiver's thread.
    if (progress.watch->readerGone && !progress.watch->readerGone->isCompleted()) {
        _channel->stopReading();
        co_await *progress.watch->readerGone;
    }
    if (settleFailure || readFailure) {
        std::rethrow_exception(settleFailure ? settleFailure : readFailure);
    }
    if (progress.received != _size || progress.blockStart != _size) {
        throw TransferException(kEndedEarly.arg(progress.received).arg(_size), true);
    }
    auto finishing = _sink->finish();
    co_await std::move(finishing);
    auto confirming = wire::sendQuietly(*_channel, wire::messageText("ok"));
    co_await std::move(confirming);
}

QCoro::Task<void> FileReceiver::_readPieces(Progress &progress) {
    // The compressed piece being collected: its raw and compressed lengths.
    std::optional<std::pair<qint64, qint64>> pending;
    QByteArray collected;
    for (;;) {
        auto reading = _next(progress);
        std::optional<TransferMessage> message = co_await std::move(reading);
        if (progress.watch->failed) {
            // The settling's own failure is the one to report.
            co_return;
        }
        if (!message) {
            throw TransferException(wire::kLinkBroken.arg(wire::kToSender), true);
        }
        const qint64 blockEnd = std::min(progress.blockStart + wire::kBlockSize, _size);
        if (auto *bytes = std::get_if<QByteArray>(&*message)) {
            progress.wire += bytes->size();
            if (!pending) {
                auto taking = _takePiece(std::move(*bytes), std::nullopt, progress);
                co_await std::move(taking);
                continue;
            }
            const auto [raw, packed] = *pending;
            if (collected.size() + bytes->size() > packed) {
                throw TransferException(kBrokenPiece, false);
            }
            // A piece in one frame is taken as it came, without a copy.
            if (collected.isEmpty()) {
                collected = std::move(*bytes);
            } else {
                collected.append(*bytes);
            }
            if (collected.size() < packed) {
                continue;
            }
            pending.reset();
            QByteArray piece = std::exchange(collected, QByteArray());
            auto taking = _takePiece(std::move(piece), raw, progress);
            co_await std::move(taking);
            continue;
        }
        const std::optional<Json> object = wire::jsonObject(std::get<QString>(*message));
        if (pending) {
            throw TransferException(kPieceCut, false);
        }
        if (!object) {
            continue;
        }
        const std::string type = wire::typeOf(*object);
        if (type == "z") {
            const auto raw = wire::integerAt(*object, "n");
            const auto packed = wire::integerAt(*object, "c");
            if (!raw || !packed || *raw < 1 || *raw > kMaxPiece || *packed < 1 || *packed >= *raw
                || *raw > blockEnd - progress.received) {
                throw TransferException(kBadPieceSize, false);
            }
            pending.emplace(*raw, *packed);
            collected.clear();
        } else if (type == "h") {
            if (wire::integerAt(*object, "o") != progress.blockStart || progress.received != blockEnd) {
                throw TransferException(kOutOfOrder, false);
            }
            Arrival closing;
            closing.digest = progress.digest;
            closing.blockEnd = blockEnd;
            closing.expected = wire::textAt(*object, "h");
            _handOver(std::move(closing), progress);
            progress.blockStart = blockEnd;
            if (_verify) {
                progress.digest.emplace();
            }
        } else if (type == "end") {
            co_return;
        } else if (type == "err") {
            wire::notePeerError(*object);
            throw TransferException(kSenderAborted, false);
        }
    }
}

QCoro::Task<std::optional<TransferMessage>> FileReceiver::_next(Progress &progress) {
    if (progress.watch->failed) {
        co_return std::nullopt;
    }
    Completer<std::optional<TransferMessage>> arrived;
    Completer<void> gone;
    progress.watch->reading = arrived;
    progress.watch->readerGone = gone;
    startDetached(deliverNext(_channel, arrived, gone), QStringLiteral("приём файла"));
    std::optional<TransferMessage> message = co_await arrived;
    progress.watch->reading.reset();
    co_return message;
}

QCoro::Task<void> FileReceiver::_takePiece(QByteArray bytes, std::optional<qint64> expanded, Progress &progress) {
    const qint64 blockEnd = std::min(progress.blockStart + wire::kBlockSize, _size);
    const qint64 length = expanded.value_or(bytes.size());
    if (length > blockEnd - progress.received) {
        throw TransferException(kTooMuch, false);
    }
    progress.received += length;
    Arrival piece;
    piece.length = length;
    piece.wire = bytes.size();
    piece.digest = progress.digest;
    if (expanded) {
        // Pieces expand side by side; the settling takes them in order.
        startDetached(expandInto(piece.plain, std::move(bytes), *expanded), QStringLiteral("приём файла"));
    } else {
        piece.plain.complete(std::move(bytes));
    }
    _handOver(std::move(piece), progress);
    // The link goes on while earlier pieces settle, up to a bound of memory.
    while (progress.held > kReceiveAhead && !progress.watch->failed) {
        co_await wire::sleepIn(progress.watch->room);
    }
}

void FileReceiver::_handOver(Arrival arrival, Progress &progress) {
    progress.held += arrival.length;
    progress.arrivals.push_back(std::move(arrival));
    wakeWaiter(progress.watch->arrived);
}

QCoro::Task<void> FileReceiver::_settle(Progress &progress) {
    Settling settling;
    settling.written = progress.offset;
    try {
        for (;;) {
            if (!progress.arrivals.empty()) {
                Arrival arrival = std::move(progress.arrivals.front());
                progress.arrivals.pop_front();
                auto taking = _settleOne(std::move(arrival), progress, settling);
                co_await std::move(taking);
            } else if (!settling.batch.isEmpty()) {
                auto writing = _writeBatch(progress, settling);
                co_await std::move(writing);
            } else if (!settling.writes.empty()) {
                auto finishing = _finishWrite(progress, settling);
                co_await std::move(finishing);
            } else if (!settling.checks.empty() && settling.checks.front().digest.await_ready()) {
                auto checking = _check(settling);
                co_await std::move(checking);
            } else if (progress.readingDone) {
                break;
            } else {
                co_await wire::sleepIn(progress.watch->arrived);
            }
        }
        while (!settling.checks.empty()) {
            auto checking = _check(settling);
            co_await std::move(checking);
        }
    } catch (...) {
        progress.watch->fail();
        throw;
    }
}

QCoro::Task<void> FileReceiver::_settleOne(Arrival arrival, Progress &progress, Settling &settling) {
    if (arrival.blockEnd) {
        // The block's bytes are asked of the sink before it is kept.
        auto writing = _writeBatch(progress, settling);
        co_await std::move(writing);
        if (arrival.digest) {
            settling.checks.push_back(Check{*arrival.blockEnd, arrival.expected, arrival.digest->finish()});
            startDetached(wakeWhenDigested(settling.checks.back().digest, progress.watch), QStringLiteral("приём файла"));
        } else {
            auto keeping = _sink->verified(*arrival.blockEnd);
            co_await std::move(keeping);
        }
        // Blocks hash side by side, but only so many at once.
        while (settling.checks.size() > kBlocksChecking) {
            auto checking = _check(settling);
            co_await std::move(checking);
        }
        co_return;
    }
    QByteArray plain = co_await arrival.plain;
    if (arrival.digest) {
        arrival.digest->add(plain);
    }
    settling.batch.push_back(std::move(plain));
    settling.batchLength += arrival.length;
    settling.batchWire += arrival.wire;
    if (settling.batchLength >= kWriteBatch) {
        auto writing = _writeBatch(progress, settling);
        co_await std::move(writing);
    }
}

QCoro::Task<void> FileReceiver::_writeBatch(Progress &progress, Settling &settling) {
    if (settling.batch.isEmpty()) {
        co_return;
    }
    // The sink writes in the order asked; one runs ahead, so the next batch
    // gathers while it is on its way to the disk.
    settling.writes.push_back(Write{_sink->write(std::exchange(settling.batch, QByteArrayList())),
        std::exchange(settling.batchLength, 0), std::exchange(settling.batchWire, 0)});
    while (settling.writes.size() > kWritesAhead) {
        auto finishing = _finishWrite(progress, settling);
        co_await std::move(finishing);
    }
}

QCoro::Task<void> FileReceiver::_finishWrite(Progress &progress, Settling &settling) {
    Write write = std::move(settling.writes.front());
    settling.writes.pop_front();
    co_await std::move(write.task);
    settling.written += write.length;
    settling.writtenWire += write.wire;
    progress.held -= write.length;
    wakeWaiter(progress.watch->room);
    _onOffset(settling.written);
    _onProgress(settling.writtenWire, std::max<qint64>(0, settling.written - progress.offset - settling.writtenWire));
    // A block is kept as soon as it checks out, so a cut loses the least.
    while (!settling.checks.empty() && settling.checks.front().digest.await_ready()) {
        auto checking = _check(settling);
        co_await std::move(checking);
    }
}

QCoro::Task<void> FileReceiver::_check(Settling &settling) {
    Check check = settling.checks.front();
    settling.checks.pop_front();
    const QString digest = co_await check.digest;
    if (digest != check.expected) {
        throw TransferException(kDamaged, false);
    }
    auto keeping = _sink->verified(check.end);
    co_await std::move(keeping);
}

} // namespace tazu
