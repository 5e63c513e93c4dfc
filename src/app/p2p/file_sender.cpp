#include "app/p2p/transfer_protocol.h"

#include "app/p2p/block_digest.h"
#include "app/p2p/file_source.h"
#include "app/p2p/transfer_wire.h"
#include "app/p2p/zip_choice.h"
#include "util/detached.h"
#include "util/on_worker.h"
#include "util/wake_waiter.h"

#include <QThread>

#include <zlib.h>

#include <deque>

namespace tazu {

namespace {

const QString kReceiverGone = QStringLiteral("Получатель отключился");
const QString kBadResume = QStringLiteral("Неверное место для докачки");
const QString kBadPlace = QStringLiteral("Получатель попросил неверное место файла");
const QString kReceiverAborted = QStringLiteral("Получатель прервал передачу");
const QString kReceiverStopped = QStringLiteral("Получатель остановил передачу");
const QString kSourceGone = QStringLiteral("Файла больше нет на устройстве отправителя");
const QString kUnreadable = QStringLiteral("Файл не читается: ");
const QString kChangedForPeer = QStringLiteral("Файл изменился на устройстве отправителя — отправьте его заново");
const QString kChanged = QStringLiteral("Файл изменился");
const QString kNotConfirmed = QStringLiteral("Получатель не подтвердил, что всё получил");

constexpr qint64 kPlainPiece = 1'048'576;
constexpr qint64 kZipPiece = 262'144;
// Smaller pieces are not worth a try.
constexpr qint64 kSmallestZip = 1'024;
// Bytes the sender reads, digests and compresses ahead of the link. One
// digest is slower than the link, so the next block must be well under way
// before the current one has gone out.
constexpr qint64 kSendAhead = 25'165'824;
// Reads the sender keeps running at once, so no piece waits on one read.
constexpr std::size_t kReadsAhead = 4;

// One gzip member of the bytes at the default level.
QByteArray gzip(const QByteArray &raw) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw StateError(QStringLiteral("Не удалось сжать кусок файла"));
    }
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(raw.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto produced = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        throw StateError(QStringLiteral("Не удалось сжать кусок файла"));
    }
    out.truncate(produced);
    return out;
}

// Kept only when it saves more than 5 % plus 64 bytes.
bool worthKeeping(qint64 compressed, qint64 raw) {
    return (compressed + 64) * 100 < raw * 95;
}

// One piece of the file on its way out, prepared on workers ahead of the
// sending: its bytes, whether compressing was tried and their gzip form when
// it paid, or why it could not be prepared. `ready` once it can go.
struct AheadPiece {
    qint64 offset = 0;
    qint64 length = 0;
    bool endsBlock = false;
    QByteArray raw;
    bool tried = false;
    std::optional<QByteArray> packed;
    std::exception_ptr readError;
    std::exception_ptr packError;
    Completer<void> read;
    Completer<void> ready;
};

QCoro::Task<void> readPiece(std::shared_ptr<FileSource> source, std::shared_ptr<AheadPiece> piece) {
    try {
        auto reading = source->read(piece->offset, piece->length);
        piece->raw = co_await std::move(reading);
        piece->raw.truncate(static_cast<qsizetype>(piece->length));
    } catch (...) {
        piece->readError = std::current_exception();
    }
    piece->read.complete();
}

QCoro::Task<void> packPiece(std::shared_ptr<AheadPiece> piece) {
    try {
        const QByteArray raw = piece->raw;
        auto packing = onWorker<QByteArray>([raw] { return gzip(raw); });
        QByteArray packed = co_await std::move(packing);
        if (worthKeeping(packed.size(), raw.size())) {
            piece->packed = std::move(packed);
        }
    } catch (...) {
        piece->packError = std::current_exception();
    }
    piece->ready.complete();
}

// The piece in its gzip form when it has one, announced first, then in frames.
QCoro::Task<void> sendPiece(TransferChannel &channel, qint64 frameSize, const AheadPiece &piece, qint64 &onWire) {
    QByteArray out = piece.raw;
    if (piece.packed) {
        Json announce = Json::object();
        announce["t"] = "z";
        announce["n"] = static_cast<qint64>(out.size());
        announce["c"] = static_cast<qint64>(piece.packed->size());
        // The bytes follow at once: waiting for the link here would drain
        // the pipe before every piece.
        auto announcing = wire::sendGuarded(channel, wire::InlineText{wire::wireText(announce)}, wire::kToReceiver);
        co_await std::move(announcing);
        out = *piece.packed;
    }
    for (qsizetype at = 0; at < out.size(); at += static_cast<qsizetype>(frameSize)) {
        // A piece of one frame goes as it is, without a copy.
        QByteArray frame = out.mid(at, static_cast<qsizetype>(frameSize));
        onWire += frame.size();
        auto sending = wire::sendGuarded(channel, std::move(frame), wire::kToReceiver);
        co_await std::move(sending);
    }
}

} // namespace

// The pieces read, digested and compressed ahead of the sending, within a
// bound of memory. It lives on the sender's thread; only the work it starts
// runs elsewhere.
struct FileSender::Ahead {
    std::shared_ptr<FileSource> source;
    qint64 queuedTo = 0;
    bool zip = false;
    bool digests = true;
    std::deque<std::shared_ptr<AheadPiece>> pieces;
    // Compressing, in order: how each went teaches the zip choice.
    std::deque<std::shared_ptr<AheadPiece>> tried;
    // The digests of the blocks read whole, in order.
    std::deque<Completer<QString>::Awaiter> blockDigests;
    qint64 bytesAhead = 0;
    ZipChoice zipChoice;
    bool stopped = false;
    std::optional<Completer<void>> room;
    std::optional<Completer<void>> queued;

    // Stops the feeding and lets whatever it started finish, so none of it
    // outlives the sender.
    QCoro::Task<void> drain(QCoro::Task<void> feeding) {
        stopped = true;
        wakeWaiter(room);
        co_await std::move(feeding);
        for (const std::shared_ptr<AheadPiece> &piece : pieces) {
            co_await piece->ready;
        }
        for (const std::shared_ptr<AheadPiece> &piece : tried) {
            co_await piece->ready;
        }
    }
};

// What the receiver said, recorded by the listening loop between the steps
// of the send loop.
struct FileSender::Marks {
    std::optional<qint64> offset;
    bool digests = true;
    bool zip = false;
    bool stopped = false;
    std::optional<QString> stopText;
    bool confirmed = false;
    bool cancelled = false;
    Completer<void> asked;   // the offset or a stop mark
    Completer<void> settled; // the confirmation or a stop mark

    void stop(std::optional<QString> text) {
        if (!stopped) {
            stopped = true;
            stopText = std::move(text);
        }
        asked.complete();
        settled.complete();
    }
};

FileSender::FileSender(std::shared_ptr<TransferChannel> channel, std::shared_ptr<FileSource> source,
    TransferProtocol protocol, OffsetCallback onOffset, bool allowZip, ProgressCallback onProgress)
    : _channel(std::move(channel)), _source(std::move(source)), _protocol(protocol), _onOffset(std::move(onOffset)),
      _allowZip(allowZip), _onProgress(std::move(onProgress)) {}

QCoro::Task<void> FileSender::run() {
    auto marks = std::make_shared<Marks>();
    startDetached(_listen(_channel, marks, _allowZip), QStringLiteral("отдача файла"));
    try {
        auto sending = _sendFile(marks);
        co_await std::move(sending);
    } catch (...) {
        marks->cancelled = true;
        throw;
    }
    marks->cancelled = true;
}

QCoro::Task<void> FileSender::_sendFile(std::shared_ptr<Marks> marks) {
    co_await marks->asked;
    if (!marks->offset) {
        throw TransferException(kReceiverGone, true);
    }
    const qint64 size = _source->size();
    const qint64 offset = *marks->offset;
    if (!wire::validOffset(offset, size)) {
        auto failing = _fail(kBadResume);
        co_await std::move(failing);
        throw TransferException(kBadPlace, false);
    }
    _onOffset(offset);
    auto ahead = std::make_shared<Ahead>();
    ahead->source = _source;
    ahead->queuedTo = offset;
    ahead->zip = marks->zip;
    ahead->digests = marks->digests;
    auto feeding = _feed(ahead);
    std::exception_ptr failure;
    try {
        auto sending = _sendBlocks(marks, offset, *ahead);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    auto draining = ahead->drain(std::move(feeding));
    co_await std::move(draining);
    if (failure) {
        std::rethrow_exception(failure);
    }
    auto ending = wire::sendGuarded(*_channel, wire::messageText("end"), wire::kToReceiver);
    co_await std::move(ending);
    co_await marks->settled;
    if (!marks->confirmed) {
        throw TransferException(kNotConfirmed, true);
    }
}

QCoro::Task<void> FileSender::_feed(std::shared_ptr<Ahead> ahead) {
    const qint64 size = ahead->source->size();
    const qint64 pieceSize = ahead->zip ? kZipPiece : kPlainPiece;
    const auto zipsAhead = static_cast<std::size_t>(std::max(2, QThread::idealThreadCount()));
    // Read, not yet digested, in file order.
    std::deque<std::shared_ptr<AheadPiece>> reads;
    std::optional<BlockDigest> digest;
    bool broken = false;
    while (!broken) {
        while (!ahead->stopped && ahead->queuedTo < size && ahead->bytesAhead < kSendAhead
            && reads.size() < kReadsAhead) {
            // Pieces never straddle a block.
            const qint64 offset = ahead->queuedTo;
            const qint64 blockEnd = std::min((offset / wire::kBlockSize + 1) * wire::kBlockSize, size);
            auto piece = std::make_shared<AheadPiece>();
            piece->offset = offset;
            piece->length = std::min(pieceSize, blockEnd - offset);
            piece->endsBlock = offset + piece->length == blockEnd;
            ahead->queuedTo += piece->length;
            ahead->bytesAhead += piece->length;
            ahead->pieces.push_back(piece);
            reads.push_back(piece);
            startDetached(readPiece(ahead->source, piece), QStringLiteral("отдача файла"));
        }
        wakeWaiter(ahead->queued);
        if (reads.empty()) {
            if (ahead->stopped || ahead->queuedTo >= size) {
                break;
            }
            co_await wire::sleepIn(ahead->room);
            continue;
        }
        const std::shared_ptr<AheadPiece> piece = reads.front();
        reads.pop_front();
        co_await piece->read;
        if (piece->readError || piece->raw.size() < piece->length) {
            // The sending fails at this piece; nothing after it is wanted.
            piece->ready.complete();
            broken = true;
            continue;
        }
        if (ahead->digests) {
            if (!digest) {
                digest.emplace();
            }
            digest->add(piece->raw);
            if (piece->endsBlock) {
                ahead->blockDigests.push_back(digest->finish());
                digest.reset();
            }
        }
        if (!ahead->zip || piece->raw.size() < kSmallestZip) {
            piece->ready.complete();
            continue;
        }
        while (ahead->tried.size() >= zipsAhead) {
            const std::shared_ptr<AheadPiece> done = ahead->tried.front();
            co_await done->ready;
            ahead->tried.pop_front();
            ahead->zipChoice.record(done->packed.has_value());
        }
        if (!ahead->zipChoice.tryNext()) {
            piece->ready.complete();
            continue;
        }
        piece->tried = true;
        ahead->tried.push_back(piece);
        startDetached(packPiece(piece), QStringLiteral("отдача файла"));
    }
    // Reads still running end before the sender does.
    for (const std::shared_ptr<AheadPiece> &piece : reads) {
        co_await piece->read;
        piece->ready.complete();
    }
}

QCoro::Task<void> FileSender::_sendBlocks(std::shared_ptr<Marks> marks, qint64 offset, Ahead &ahead) {
    const qint64 size = _source->size();
    qint64 onWire = 0;
    qint64 done = offset;
    while (done < size) {
        const qint64 blockStart = done;
        const qint64 blockEnd = std::min(done + wire::kBlockSize, size);
        while (done < blockEnd) {
            if (marks->stopped) {
                throw TransferException(marks->stopText.value_or(kReceiverStopped), true);
            }
            if (ahead.pieces.empty()) {
                co_await wire::sleepIn(ahead.queued);
                continue;
            }
            const std::shared_ptr<AheadPiece> piece = ahead.pieces.front();
            ahead.pieces.pop_front();
            co_await piece->ready;
            ahead.bytesAhead -= piece->length;
            wakeWaiter(ahead.room);
            if (piece->readError) {
                auto failing = _fail(kSourceGone);
                co_await std::move(failing);
                throw TransferException(kUnreadable + errorMessage(piece->readError), false);
            }
            if (piece->raw.size() < piece->length) {
                auto failing = _fail(kChangedForPeer);
                co_await std::move(failing);
                throw TransferException(kChanged, false);
            }
            if (piece->packError) {
                std::rethrow_exception(piece->packError);
            }
            auto sending = sendPiece(*_channel, _protocol.frameSize, *piece, onWire);
            co_await std::move(sending);
            done += piece->length;
            _onOffset(done);
            _onProgress(onWire, std::max<qint64>(0, done - offset - onWire));
        }
        Json closing = Json::object();
        closing["t"] = "h";
        closing["o"] = blockStart;
        closing["h"] = nullptr;
        if (ahead.digests) {
            Completer<QString>::Awaiter digesting = ahead.blockDigests.front();
            ahead.blockDigests.pop_front();
            closing["h"] = (co_await digesting).toStdString();
        }
        auto closingBlock = wire::sendGuarded(*_channel, wire::wireText(closing), wire::kToReceiver);
        co_await std::move(closingBlock);
    }
}
QCoro::Task<void> FileSender::_fail(QString text) {
    auto sending = wire::sendQuietly(*_channel, wire::errText(text));
    co_await std::move(sending);
}

QCoro::Task<void> FileSender::_listen(
    std::shared_ptr<TransferChannel> channel, std::shared_ptr<Marks> marks, bool allowZip) {
    while (!marks->cancelled) {
        auto reading = wire::nextOrNone(channel);
        std::optional<TransferMessage> message = co_await std::move(reading);
        if (marks->cancelled) {
            co_return;
        }
        if (!message) {
            marks->stop(std::nullopt);
            co_return;
        }
        const auto *text = std::get_if<QString>(&*message);
        if (!text) {
            continue;
        }
        const std::optional<Json> object = wire::jsonObject(*text);
        if (!object) {
            continue;
        }
        const std::string type = wire::typeOf(*object);
        if (type == "get") {
            // Only the first request counts.
            if (marks->offset || marks->stopped) {
                continue;
            }
            const auto hash = object->find("hash");
            marks->digests = !(hash != object->end() && hash->is_boolean() && !hash->get<bool>());
            marks->zip = allowZip && wire::textAt(*object, "zip") == QString::fromStdString(wire::kZipLabel);
            marks->offset = wire::offsetAt(*object);
            marks->asked.complete();
        } else if (type == "ok") {
            marks->confirmed = true;
            marks->settled.complete();
        } else if (type == "stop") {
            marks->stop(std::nullopt);
        } else if (type == "err") {
            wire::notePeerError(*object);
            marks->stop(kReceiverAborted);
        }
    }
}

} // namespace tazu
