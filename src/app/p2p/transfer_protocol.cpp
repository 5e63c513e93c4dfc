#include "app/p2p/transfer_protocol.h"

#include "app/media/expand_piece.h"
#include "app/p2p/block_digest.h"
#include "app/p2p/file_source.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/transfer_channel.h"
#include "app/p2p/zip_choice.h"
#include "protocol/j.h"
#include "util/completer.h"
#include "util/detached.h"
#include "util/on_worker.h"
#include "util/wake_waiter.h"

#include <QThread>

#include <zlib.h>

#include <deque>
#include <optional>
#include <variant>

namespace tazu {

namespace {

const QString kToReceiver = QStringLiteral("получателем");
const QString kToSender = QStringLiteral("отправителем");
const QString kLinkBroken = QStringLiteral("Связь с %1 прервалась");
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

const std::string kZipLabel = "gzip-chunks-v1";
constexpr qint64 kProtocolBlockSize = 16'777'216;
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
// Bytes the receiver reads ahead of its writes.
constexpr qint64 kReceiveAhead = 8'388'608;
// Blocks read whole whose digests may still be running, beside the block
// being read.
constexpr std::size_t kBlocksChecking = 1;
// Writes the receiver keeps queued at its sink.
constexpr std::size_t kWritesAhead = 4;
constexpr int kMaxDepth = 8;

// The decoded text when it is a JSON object; null for anything else.
std::optional<Json> jsonObject(const QString &text) {
    const std::string utf8 = text.toStdString();
    Json value;
    try {
        // Every message is flat; a deeply nested one is not ours.
        value = Json::parse(utf8, [](int depth, Json::parse_event_t, Json &) {
            if (depth > kMaxDepth) {
                throw FormatError(QString());
            }
            return true;
        });
    } catch (...) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    return value;
}

std::string typeOf(const Json &object) {
    const auto found = object.find("t");
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<QString> textAt(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// A whole number within the signed 64-bit range; nothing for anything else.
std::optional<qint64> integerAt(const Json &object, const char *key) {
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : jsonInt64(*found, false);
}

// The asked offset: an integer, a number with a fraction cut off, and -1 for
// anything else, a number outside the 64-bit range included.
qint64 offsetAt(const Json &object) {
    const auto found = object.find("o");
    return found == object.end() ? -1 : jsonWholePart(*found).value_or(-1);
}

bool validOffset(qint64 offset, qint64 size) {
    return offset >= 0 && offset <= size && (offset % kProtocolBlockSize == 0 || offset == size);
}

QString wireText(const Json &object) {
    return QString::fromUtf8(jsonText(object));
}

QString messageText(const char *type) {
    Json object = Json::object();
    object["t"] = type;
    return wireText(object);
}

QString errText(const QString &message) {
    Json object = Json::object();
    object["t"] = "err";
    object["m"] = message.toStdString();
    return wireText(object);
}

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

// A text amid the bytes of a piece, which need not wait for the link.
struct InlineText {
    QString text;
};
using Outgoing = std::variant<QString, QByteArray, InlineText>;

// Every send of the transfer goes through here: a failure of the link
// becomes the transfer's retryable failure.
QCoro::Task<void> sendGuarded(TransferChannel &channel, Outgoing message, QString whom) {
    try {
        if (auto *text = std::get_if<QString>(&message)) {
            auto sending = channel.sendText(std::move(*text));
            co_await std::move(sending);
        } else if (auto *amid = std::get_if<InlineText>(&message)) {
            auto sending = channel.sendTextInline(std::move(amid->text));
            co_await std::move(sending);
        } else {
            auto sending = channel.sendBytes(std::move(std::get<QByteArray>(message)));
            co_await std::move(sending);
        }
    } catch (const TransferException &) {
        throw;
    } catch (...) {
        throw TransferException(kLinkBroken.arg(whom), true);
    }
}

// For the messages whose loss changes nothing.
QCoro::Task<void> sendQuietly(TransferChannel &channel, QString text) {
    try {
        auto sending = channel.sendText(std::move(text));
        co_await std::move(sending);
    } catch (...) {
        // The peer may be gone already.
    }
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
QCoro::Task<void> sendPiece(TransferChannel &channel, qint64 frameSize, const AheadPiece &piece, qint64 &wire) {
    QByteArray out = piece.raw;
    if (piece.packed) {
        Json announce = Json::object();
        announce["t"] = "z";
        announce["n"] = static_cast<qint64>(out.size());
        announce["c"] = static_cast<qint64>(piece.packed->size());
        // The bytes follow at once: waiting for the link here would drain
        // the pipe before every piece.
        auto announcing = sendGuarded(channel, InlineText{wireText(announce)}, kToReceiver);
        co_await std::move(announcing);
        out = *piece.packed;
    }
    for (qsizetype at = 0; at < out.size(); at += static_cast<qsizetype>(frameSize)) {
        // A piece of one frame goes as it is, without a copy.
        QByteArray frame = out.mid(at, static_cast<qsizetype>(frameSize));
        wire += frame.size();
        auto sending = sendGuarded(channel, std::move(frame), kToReceiver);
        co_await std::move(sending);
    }
}

// The meeting point of the reading and the settling beside it: whether the
// settling failed, and the read to cut short when it does (no message may
// come while the sender waits for word); who waits for whom.
struct SettleWatch {
    bool failed = false;
    std::optional<Completer<std::optional<TransferMessage>>> reading;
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

// The channel's next message, or none once it is closed or broken.
QCoro::Task<std::optional<TransferMessage>> nextOrNone(std::shared_ptr<TransferChannel> channel) {
    try {
        auto reading = channel->next();
        co_return co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> deliverNext(std::shared_ptr<TransferChannel> channel, Completer<std::optional<TransferMessage>> into) {
    auto reading = nextOrNone(std::move(channel));
    into.complete(co_await std::move(reading));
}

// Waits on a fresh waiter stored in `slot` until someone wakes it.
QCoro::Task<void> sleepIn(std::optional<Completer<void>> &slot) {
    Completer<void> waiter;
    slot = waiter;
    co_await waiter;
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
    if (!validOffset(offset, size)) {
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
    auto ending = sendGuarded(*_channel, messageText("end"), kToReceiver);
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
            const qint64 blockEnd = std::min((offset / kProtocolBlockSize + 1) * kProtocolBlockSize, size);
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
            co_await sleepIn(ahead->room);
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
    qint64 wire = 0;
    qint64 done = offset;
    while (done < size) {
        const qint64 blockStart = done;
        const qint64 blockEnd = std::min(done + kProtocolBlockSize, size);
        while (done < blockEnd) {
            if (marks->stopped) {
                throw TransferException(marks->stopText.value_or(kReceiverStopped), true);
            }
            if (ahead.pieces.empty()) {
                co_await sleepIn(ahead.queued);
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
            auto sending = sendPiece(*_channel, _protocol.frameSize, *piece, wire);
            co_await std::move(sending);
            done += piece->length;
            _onOffset(done);
            _onProgress(wire, std::max<qint64>(0, done - offset - wire));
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
        auto closingBlock = sendGuarded(*_channel, wireText(closing), kToReceiver);
        co_await std::move(closingBlock);
    }
}
QCoro::Task<void> FileSender::_fail(QString text) {
    auto sending = sendQuietly(*_channel, errText(text));
    co_await std::move(sending);
}

QCoro::Task<void> FileSender::_listen(
    std::shared_ptr<TransferChannel> channel, std::shared_ptr<Marks> marks, bool allowZip) {
    while (!marks->cancelled) {
        auto reading = nextOrNone(channel);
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
        const std::optional<Json> object = jsonObject(*text);
        if (!object) {
            continue;
        }
        const std::string type = typeOf(*object);
        if (type == "get") {
            // Only the first request counts.
            if (marks->offset || marks->stopped) {
                continue;
            }
            const auto hash = object->find("hash");
            marks->digests = !(hash != object->end() && hash->is_boolean() && !hash->get<bool>());
            marks->zip = allowZip && textAt(*object, "zip") == QString::fromStdString(kZipLabel);
            marks->offset = offsetAt(*object);
            marks->asked.complete();
        } else if (type == "ok") {
            marks->confirmed = true;
            marks->settled.complete();
        } else if (type == "stop") {
            marks->stop(std::nullopt);
        } else if (type == "err") {
            // An "m" that is not a text reads as missing.
            marks->stop(textAt(*object, "m").value_or(kReceiverAborted));
        }
    }
}

// --- Receiver ---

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
    if (!validOffset(offset, _size)) {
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
        auto telling = sendQuietly(*_channel, errText(errorMessage(failure)));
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
    ask["zip"] = kZipLabel;
    auto asking = sendGuarded(*_channel, wireText(ask), kToSender);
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
    if (settleFailure || readFailure) {
        std::rethrow_exception(settleFailure ? settleFailure : readFailure);
    }
    if (progress.received != _size || progress.blockStart != _size) {
        throw TransferException(kEndedEarly.arg(progress.received).arg(_size), true);
    }
    auto finishing = _sink->finish();
    co_await std::move(finishing);
    auto confirming = sendQuietly(*_channel, messageText("ok"));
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
            throw TransferException(kLinkBroken.arg(kToSender), true);
        }
        const qint64 blockEnd = std::min(progress.blockStart + kProtocolBlockSize, _size);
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
        const std::optional<Json> object = jsonObject(std::get<QString>(*message));
        if (pending) {
            throw TransferException(kPieceCut, false);
        }
        if (!object) {
            continue;
        }
        const std::string type = typeOf(*object);
        if (type == "z") {
            const auto raw = integerAt(*object, "n");
            const auto packed = integerAt(*object, "c");
            if (!raw || !packed || *raw < 1 || *raw > kMaxPiece || *packed < 1 || *packed >= *raw
                || *raw > blockEnd - progress.received) {
                throw TransferException(kBadPieceSize, false);
            }
            pending.emplace(*raw, *packed);
            collected.clear();
        } else if (type == "h") {
            if (integerAt(*object, "o") != progress.blockStart || progress.received != blockEnd) {
                throw TransferException(kOutOfOrder, false);
            }
            Arrival closing;
            closing.digest = progress.digest;
            closing.blockEnd = blockEnd;
            closing.expected = textAt(*object, "h");
            _handOver(std::move(closing), progress);
            progress.blockStart = blockEnd;
            if (_verify) {
                progress.digest.emplace();
            }
        } else if (type == "end") {
            co_return;
        } else if (type == "err") {
            throw TransferException(textAt(*object, "m").value_or(kSenderAborted), false);
        }
    }
}

QCoro::Task<std::optional<TransferMessage>> FileReceiver::_next(Progress &progress) {
    if (progress.watch->failed) {
        co_return std::nullopt;
    }
    Completer<std::optional<TransferMessage>> arrived;
    progress.watch->reading = arrived;
    startDetached(deliverNext(_channel, arrived), QStringLiteral("приём файла"));
    std::optional<TransferMessage> message = co_await arrived;
    progress.watch->reading.reset();
    co_return message;
}

QCoro::Task<void> FileReceiver::_takePiece(QByteArray bytes, std::optional<qint64> expanded, Progress &progress) {
    const qint64 blockEnd = std::min(progress.blockStart + kProtocolBlockSize, _size);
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
        co_await sleepIn(progress.watch->room);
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
            } else if (!settling.writes.empty()) {
                auto finishing = _finishWrite(progress, settling);
                co_await std::move(finishing);
            } else if (!settling.checks.empty() && settling.checks.front().digest.await_ready()) {
                auto checking = _check(settling);
                co_await std::move(checking);
            } else if (progress.readingDone) {
                break;
            } else {
                co_await sleepIn(progress.watch->arrived);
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
    // The sink writes in the order asked; a few run ahead, so the next is
    // queued while one is on its way to the disk.
    settling.writes.push_back(Write{_sink->write(std::move(plain)), arrival.length, arrival.wire});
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
