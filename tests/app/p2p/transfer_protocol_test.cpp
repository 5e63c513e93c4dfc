// The block protocol between a sender and a receiver over the in-memory
// channel pair, on real files: round trips, the recorded messages of the
// edge cases, damage and resume. End 0 of a pair is the receiver, end 1 the
// sender.

#include "app/data/qstring_print.h"
#include "app/media/downloads.h"
#include "app/p2p/file_source.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/replica_sink.h"
#include "app/p2p/support/transfer_test_support.h"
#include "app/p2p/transfer_wire.h"
#include "app/support/test_files.h"
#include "app/support/test_home.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// A digest closes each block, and a broken transfer resumes at a block's start. A file of
// 20,000,000 bytes has one full block and a last one of 3,222,784.
constexpr qint64 kBlock = 16'777'216;
constexpr int kReceiverEnd = 0;
constexpr int kSenderEnd = 1;

// Throws on text that isn't JSON, unlike `ofType()`, which passes over it.
Json parsed(const QString &text) {
    return Json::parse(text.toStdString());
}

QList<Json> ofType(const QList<QString> &texts, const std::string &type) {
    QList<Json> found;
    for (const QString &text : texts) {
        // Parsing without exceptions yields a discarded value for noise, which then fails the
        // object check.
        const Json object = Json::parse(text.toStdString(), nullptr, false);
        if (object.is_object() && object.value("t", std::string()) == type) {
            found.append(object);
        }
    }
    return found;
}

class TransferProtocol_ : public ::testing::Test {
protected:
    // What one attempt left behind on both sides, gathered by the callbacks while it ran and from
    // the sink afterwards.
    struct Ran {
        std::optional<Failure> sender;
        std::optional<Failure> receiver;
        // Where the sender started, followed by its later progress.
        QList<qint64> senderOffsets;
        // Each progress the receiver showed, beside the part file's size then.
        QList<std::pair<qint64, qint64>> shown;
        // Resume records in the order the sink handed them over; the last one is what a later
        // attempt would start from.
        QList<ResumeRecord> records;
        qint64 wire = 0;
        qint64 saved = 0;
        std::optional<QString> savedPath;
    };

    QString source(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // One attempt of a whole transfer from `path` into the download folder.
    Ran transfer(MemoryPair &pair, const QString &path, bool verify, bool allowZip,
        std::optional<ResumeRecord> record = std::nullopt) {
        // Taken from the disk and given to both sides, so sender and receiver agree on the length
        // from the start.
        const qint64 size = QFileInfo(path).size();
        Ran ran;
        auto sourceFile = runSync(openShare(path, size));
        EXPECT_TRUE(sourceFile);
        auto sink = runSync(receiveSink(folder, QFileInfo(path).fileName(),
            [&ran](const ResumeRecord &kept) { ran.records.append(kept); }, record));
        FileSender sender(pair.end(kSenderEnd), sourceFile, tazu::TransferProtocol::dataChannel,
            [&ran](qint64 offset) { ran.senderOffsets.append(offset); }, allowZip, [](qint64, qint64) {});
        // The part file grows beside the final target. With a record the target comes from there,
        // otherwise from the source's name in the download folder.
        const QString part = (record ? QString::fromStdString((*record)["target"].get<std::string>())
                                     : folder + QLatin1Char('/') + QFileInfo(path).fileName())
            + QStringLiteral(".tazupart");
        // The size is read inside the callback, at the moment progress is shown; reading it later
        // would hide progress reported ahead of the disk.
        FileReceiver receiver(pair.end(kReceiverEnd), sink, size, verify,
            [&ran, part](qint64 offset) { ran.shown.append({offset, QFileInfo(part).size()}); },
            [&ran](qint64 wire, qint64 saved) {
                // Overwritten by each report, so the last totals remain.
                ran.wire = wire;
                ran.saved = saved;
            });
        // The receiver goes first: once it has ended, end 0 is closed, which frees a sender still
        // waiting. The results come back in the same order, receiver before sender.
        const auto [receiverError, senderError] = runSync(runPair(pair, receiver.run(), sender.run()));
        settle();
        runSync(sourceFile->close());
        ran.sender = failureOf(senderError);
        ran.receiver = failureOf(receiverError);
        ran.savedPath = sink->savedPath();
        return ran;
    }

    QTemporaryDir dir;
    // Initialised from `dir`, so it must stay declared after it. The folder is not created here;
    // tests that plant a part file make it themselves.
    QString folder = dir.filePath(QStringLiteral("received"));
};
using TransferProtocol = TransferProtocol_;

// One file to send, with or without the block digests; gzip is allowed in all of these trips.
struct RoundTrip {
    const char *name;
    bool text;
    qint64 size;
    bool verify;
};

TEST_F(TransferProtocol, FilesArriveWhole) {
    const RoundTrip cases[] = {
        {"random.bin", false, 20'000'000, true},
        {"random-plain.bin", false, 20'000'000, false},
        {"journal.txt", true, 6 * 1024 * 1024, true},
        {"journal-plain.txt", true, 6 * 1024 * 1024, false},
    };
    for (const RoundTrip &trip : cases) {
        SCOPED_TRACE(trip.name);
        // The fixed seed gives the same bytes on each run.
        const QByteArray bytes = trip.text ? textBytes(trip.size) : randomBytes(trip.size, 55);
        const QString path = source(QString::fromLatin1(trip.name), bytes);
        MemoryPair pair;
        const Ran ran = transfer(pair, path, trip.verify, true);
        ASSERT_FALSE(ran.sender) << ran.sender->message.toStdString();
        ASSERT_FALSE(ran.receiver) << ran.receiver->message.toStdString();
        ASSERT_TRUE(ran.savedPath);
        EXPECT_EQ(*ran.savedPath, folder + QLatin1Char('/') + QString::fromLatin1(trip.name));
        EXPECT_EQ(sha256(readFile(*ran.savedPath)), sha256(bytes));
        // Once the file is saved under its final name, no part file may remain beside it.
        EXPECT_FALSE(QFileInfo::exists(*ran.savedPath + QStringLiteral(".tazupart")));
        // Progress is what is on the disk, never what is still in memory.
        ASSERT_FALSE(ran.shown.isEmpty());
        EXPECT_EQ(ran.shown.constLast().first, trip.size);
        for (const auto &[offset, onDisk] : ran.shown) {
            ASSERT_LE(offset, onDisk);
        }

        const QList<Json> pieces = ofType(pair.texts(kSenderEnd), "z");
        if (trip.text) {
            EXPECT_GT(ran.saved, 0);
            // 6 MiB split into pieces of 262,144 bytes makes 24, and each of them is announced as
            // compressed.
            EXPECT_EQ(pieces.size(), trip.size / 262'144);
            for (const Json &piece : pieces) {
                EXPECT_EQ(piece["n"], 262'144);
            }
        } else {
            EXPECT_EQ(ran.saved, 0);
            EXPECT_TRUE(pieces.isEmpty()) << "random bytes gain nothing from gzip";
            // Without compression the bytes on the wire are exactly those of the file.
            EXPECT_EQ(ran.wire, trip.size);
        }
        // Every block is closed by its digest, or by null without digests;
        // the verified offset is kept either way.
        const QList<Json> closings = ofType(pair.texts(kSenderEnd), "h");
        // Rounds up: 20,000,000 bytes need two closings, 6 MiB needs one.
        ASSERT_EQ(closings.size(), (trip.size + kBlock - 1) / kBlock);
        for (int block = 0; block < closings.size(); ++block) {
            EXPECT_EQ(closings[block]["o"], block * kBlock);
            EXPECT_EQ(closings[block]["h"].is_null(), !trip.verify);
            if (trip.verify) {
                // The digest covers the raw bytes, even when they travelled compressed. `mid()`
                // stops at the end of the data, so the last block may be short.
                const QByteArray raw = bytes.mid(block * kBlock, kBlock);
                EXPECT_EQ(QString::fromStdString(closings[block]["h"].get<std::string>()),
                    QString::fromLatin1(sha256(raw).toBase64()));
            }
        }
        // Records may repeat an offset, so runs of equal values are folded before the last one is
        // read.
        QList<qint64> verified;
        for (const ResumeRecord &record : ran.records) {
            if (verified.isEmpty() || verified.constLast() != record["verified"].get<qint64>()) {
                verified.append(record["verified"].get<qint64>());
            }
        }
        EXPECT_EQ(verified.constLast(), trip.size);
        // Digests are the default: the request mentions `hash` only to turn them off. The receiver
        // confirms with ok as its last word, and the sender's last is end.
        EXPECT_EQ(pair.texts(kReceiverEnd).constFirst(),
            trip.verify ? QStringLiteral(R"({"t":"get","o":0,"zip":"gzip-chunks-v1"})")
                        : QStringLiteral(R"({"t":"get","o":0,"hash":false,"zip":"gzip-chunks-v1"})"));
        EXPECT_EQ(pair.texts(kReceiverEnd).constLast(), QStringLiteral(R"({"t":"ok"})"));
        EXPECT_EQ(pair.texts(kSenderEnd).constLast(), QStringLiteral(R"({"t":"end"})"));
    }
}

TEST_F(TransferProtocol, EmptyFileAndOffsetAtTheEnd) {
    // An empty file: a request, no piece and no digest, then end and ok.
    const QString empty = source(QStringLiteral("empty.txt"), QByteArray());
    MemoryPair emptyPair;
    const Ran none = transfer(emptyPair, empty, true, true);
    ASSERT_FALSE(none.sender);
    ASSERT_FALSE(none.receiver);
    EXPECT_EQ(emptyPair.texts(kReceiverEnd),
        (QList<QString>{QStringLiteral(R"({"t":"get","o":0,"zip":"gzip-chunks-v1"})"), QStringLiteral(R"({"t":"ok"})")}));
    EXPECT_EQ(emptyPair.texts(kSenderEnd), QList<QString>{QStringLiteral(R"({"t":"end"})")});
    EXPECT_TRUE(emptyPair.binarySizes(kSenderEnd).isEmpty());
    EXPECT_EQ(readFile(*none.savedPath), QByteArray());

    // A part that already holds the whole file: nothing is sent again.
    const QByteArray bytes = textBytes(1000);
    const QString whole = source(QStringLiteral("whole.txt"), bytes);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/whole.txt");
    // The part holds all 1000 bytes and the record vouches for them, so only the closing exchange
    // is left to do.
    ASSERT_TRUE(writeFile(target + QStringLiteral(".tazupart"), bytes));
    ResumeRecord record = ResumeRecord::object();
    record["target"] = target.toStdString();
    record["verified"] = 1000;
    MemoryPair pair;
    const Ran ran = transfer(pair, whole, true, true, record);
    ASSERT_FALSE(ran.sender);
    ASSERT_FALSE(ran.receiver);
    // The offset asked for equals the file's size, which is allowed although it isn't a block
    // boundary.
    EXPECT_EQ(pair.texts(kReceiverEnd).constFirst(), QStringLiteral(R"({"t":"get","o":1000,"zip":"gzip-chunks-v1"})"));
    EXPECT_EQ(pair.texts(kSenderEnd), QList<QString>{QStringLiteral(R"({"t":"end"})")});
    // The starting offset is reported once, even with nothing to send.
    EXPECT_EQ(ran.senderOffsets, QList<qint64>{1000});
    EXPECT_EQ(readFile(target), bytes);
}

TEST_F(TransferProtocol, ResumeAtTheSecondBlockSendsItsPieces) {
    const QByteArray bytes = randomBytes(20'000'000, 7);
    const QString path = source(QStringLiteral("big.bin"), bytes);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/big.bin");
    // Exactly one block is on the disk, matching the record's `verified` offset.
    ASSERT_TRUE(writeFile(target + QStringLiteral(".tazupart"), bytes.left(kBlock)));
    ResumeRecord record = ResumeRecord::object();
    record["target"] = target.toStdString();
    record["verified"] = kBlock;
    MemoryPair pair;
    const Ran ran = transfer(pair, path, true, false, record);
    ASSERT_FALSE(ran.sender);
    ASSERT_FALSE(ran.receiver);
    // After the starting offset, progress comes at each 1,048,576 bytes and at the end of the
    // file. The remaining 3,222,784 bytes make three such steps and a rest of 77,056.
    EXPECT_EQ(ran.senderOffsets,
        (QList<qint64>{kBlock, kBlock + 1'048'576, kBlock + 2 * 1'048'576, kBlock + 3 * 1'048'576, 20'000'000}));
    EXPECT_EQ(pair.binaryBytes(kSenderEnd), 20'000'000 - kBlock);
    EXPECT_EQ(readFile(target), bytes);
}

TEST_F(TransferProtocol, SmallPiecesAndReplicasTravelRaw) {
    // 1,023 bytes of one letter would compress well, but are too few to try.
    const QString small = source(QStringLiteral("small.txt"), QByteArray(1023, 'a'));
    MemoryPair smallPair;
    const Ran smallRun = transfer(smallPair, small, true, true);
    ASSERT_FALSE(smallRun.receiver);
    EXPECT_TRUE(ofType(smallPair.texts(kSenderEnd), "z").isEmpty());
    // The size on the wire equals the raw size, in a single message.
    EXPECT_EQ(smallPair.binarySizes(kSenderEnd), QList<qint64>{1023});

    // A replica never compresses, though the receiver offers gzip.
    const TestHome home(dir.filePath(QStringLiteral("home")));
    // Text that would shrink well, so the absence of compressed pieces comes from the sender's
    // setting and not from the data.
    const QByteArray text = textBytes(3'000'000);
    const QString path = source(QStringLiteral("replica.bin"), text);
    auto sourceFile = runSync(openShare(path, text.size()));
    ASSERT_TRUE(sourceFile);
    // This sink gives its content back through `bytes()` and has no saved path, unlike the one
    // that writes a download.
    auto sink = std::make_shared<ReplicaSink>(QString(64, QLatin1Char('a')), QString(32, QLatin1Char('b')), text.size());
    QList<qint64> offsets;
    MemoryPair pair;
    // The enum is written with its namespace because the fixture's alias of the same name hides it
    // here. The `false` forbids compression on the sending side.
    FileSender sender(pair.end(kSenderEnd), sourceFile, tazu::TransferProtocol::lan,
        [&offsets](qint64 offset) { offsets.append(offset); }, false, [](qint64, qint64) {});
    FileReceiver receiver(pair.end(kReceiverEnd), sink, text.size(), false, [](qint64) {}, [](qint64, qint64) {});
    const auto [receiverError, senderError] = runSync(runPair(pair, receiver.run(), sender.run()));
    settle();
    ASSERT_FALSE(failureOf(receiverError));
    ASSERT_FALSE(failureOf(senderError));
    EXPECT_TRUE(ofType(pair.texts(kSenderEnd), "z").isEmpty());
    // Steps of 1,048,576 from the start, then the shorter rest of 902,848 up to the end.
    EXPECT_EQ(offsets, (QList<qint64>{0, 1'048'576, 2'097'152, 3'000'000}));
    EXPECT_EQ(runSync(sink->bytes()), text);
    EXPECT_EQ(sink->savedPath(), std::nullopt);
}

// --- The sender against a scripted receiver ---

QCoro::Task<void> askThenConfirm(std::shared_ptr<TransferChannel> channel, QList<QString> first) {
    // Plays a receiver by sending the given lines and then reading until the pair closes. The
    // reading is needed: a file of 20,000,000 bytes exceeds the pair's 4 MiB capacity, so the
    // sender would otherwise wait for room without end.
    for (const QString &text : first) {
        auto sending = channel->sendText(text);
        co_await std::move(sending);
    }
    for (;;) {
        auto reading = channel->next();
        const std::optional<TransferMessage> message = co_await std::move(reading);
        // `runPair()` closes the pair once the sender is done, and that ends this loop.
        if (!message) {
            co_return;
        }
        // The confirmation is sent only in reply to end, the point at which the sender needs it.
        if (std::holds_alternative<QString>(*message) && std::get<QString>(*message) == QStringLiteral(R"({"t":"end"})")) {
            // Noise before the confirmation changes nothing.
            const QString noise[] = {QStringLiteral("ok"), QStringLiteral(R"({"t":"later"})"), QStringLiteral(R"({"t":"ok"})")};
            for (const QString &text : noise) {
                auto sending = channel->sendText(text);
                co_await std::move(sending);
            }
        }
    }
}

// One request and what the sender must make of it: a failure with its wording, or a transfer
// starting at `from`.
struct SenderCase {
    const char *ask;
    const char *failure; // nullptr: the transfer succeeds from `from`
    bool retryable;
    qint64 from = 0;
};

TEST_F(TransferProtocol, SenderReadsTheRequest) {
    // The file has 20,000,000 bytes, so the offsets accepted here are the second block's start and
    // the end of the file. 5 lies inside a block and 20,000,001 is past the end. 1e30 and
    // 18446744073709551615 don't fit a signed 64-bit offset, and a quoted or absent offset is
    // refused as well.
    const SenderCase cases[] = {
        {R"({"t":"get","o":5,"zip":"gzip-chunks-v1"})", "Получатель попросил неверное место файла", false},
        {R"({"t":"get","o":1e30})", "Получатель попросил неверное место файла", false},
        {R"({"t":"get","o":18446744073709551615})", "Получатель попросил неверное место файла", false},
        {R"({"t":"get","o":"0"})", "Получатель попросил неверное место файла", false},
        {R"({"t":"get"})", "Получатель попросил неверное место файла", false},
        {R"({"t":"get","o":20000001})", "Получатель попросил неверное место файла", false},
        // A fraction is cut off.
        {R"({"t":"get","o":16777216.7})", nullptr, false, 16'777'216},
        {R"({"t":"get","o":20000000})", nullptr, false, 20'000'000},
        {R"({"t":"stop"})", "Получатель отключился", true},
        {R"({"t":"err","m":"нет"})", "Получатель отключился", true},
    };
    const QByteArray bytes = randomBytes(20'000'000, 3);
    const QString path = source(QStringLiteral("asked.bin"), bytes);
    for (const SenderCase &entry : cases) {
        SCOPED_TRACE(entry.ask);
        auto sourceFile = runSync(openShare(path, bytes.size()));
        MemoryPair pair;
        QList<qint64> offsets;
        FileSender sender(pair.end(kSenderEnd), sourceFile, tazu::TransferProtocol::lan,
            [&offsets](qint64 offset) { offsets.append(offset); }, true, [](qint64, qint64) {});
        // Noise before the request is ignored.
        const QList<QString> asks{QStringLiteral("не JSON"), QStringLiteral("[1,2]"), QStringLiteral(R"({"t":"hello"})"),
            QString::fromUtf8(entry.ask)};
        // The sender is the first task here, so its end closes the pair and lets the script
        // finish; its error is also the first of the two returned.
        const auto [senderError, scriptError] =
            runSync(runPair(pair, sender.run(), askThenConfirm(pair.end(kReceiverEnd), asks)));
        settle();
        const std::optional<Failure> failure = failureOf(senderError);
        if (!entry.failure) {
            ASSERT_FALSE(failure) << failure->message.toStdString();
            EXPECT_EQ(offsets.constFirst(), entry.from);
            // Random bytes travel raw although gzip is allowed, so the count is exactly what lies
            // after the offset.
            EXPECT_EQ(pair.binaryBytes(kSenderEnd), bytes.size() - entry.from);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, QString::fromUtf8(entry.failure));
        EXPECT_EQ(failure->retryable, entry.retryable);
        // Each of these failures must come before any file data is sent.
        EXPECT_TRUE(pair.binarySizes(kSenderEnd).isEmpty());
        // A wrong offset is also reported to the receiver, in other words than the sender's own
        // failure carries.
        if (!entry.retryable) {
            EXPECT_EQ(pair.texts(kSenderEnd), QList<QString>{QStringLiteral(R"({"t":"err","m":"Неверное место для докачки"})")});
        }
    }
}

// Asks for the file, then stops it with `stop` once the first bytes came,
// and reads on until the pair closes.
QCoro::Task<void> askThenStop(std::shared_ptr<TransferChannel> channel, QString stop) {
    // Asks without offering gzip and without turning the digests off.
    auto asking = channel->sendText(QStringLiteral(R"({"t":"get","o":0})"));
    co_await std::move(asking);
    // Keeps the stop to a single message, although more pieces may arrive before the sender
    // reacts.
    bool stopped = false;
    for (;;) {
        auto reading = channel->next();
        const std::optional<TransferMessage> message = co_await std::move(reading);
        if (!message) {
            co_return;
        }
        // Waiting for file data puts the stop in the middle of the transfer, not before its start.
        if (!stopped && std::holds_alternative<QByteArray>(*message)) {
            stopped = true;
            auto stopping = channel->sendText(stop);
            co_await std::move(stopping);
        }
    }
}

TEST(TransferWire, APeersReasonReachesStderrEscapedAndCut) {
    StderrCapture printed;
    wire::notePeerError(Json{{"t", "err"}, {"m", "Место\u202Eкончилось\n\\x"}});
    wire::notePeerError(Json{{"t", "err"}, {"m", std::string(100, 'y')}});
    // A reason that isn't text prints nothing, so three calls leave two lines.
    wire::notePeerError(Json{{"t", "err"}, {"m", 5}});
    EXPECT_EQ(QString::fromUtf8(printed.text()),
              QStringLiteral("передача: другая сторона сообщила: Место\\u202eкончилось\\u000a\\u005cx\n"
                             "передача: другая сторона сообщила: ") +
                  QString(80, QLatin1Char('y')) + QStringLiteral("…\n"));
}

TEST_F(TransferProtocol, SenderStopsWhenTheReceiverSaysSo) {
    // Each stop message beside the failure the sender must show. The wording depends on the
    // message's type alone; for err, a missing, null or numeric reason gives the same result as a
    // text.
    const std::pair<const char *, const char *> cases[] = {
        // The receiver's own words are never shown: another program may say anything.
        {R"({"t":"err","m":"Место кончилось"})", "Получатель прервал передачу"},
        {R"({"t":"err","m":5})", "Получатель прервал передачу"},
        {R"({"t":"err","m":null})", "Получатель прервал передачу"},
        {R"({"t":"err"})", "Получатель прервал передачу"},
        {R"({"t":"stop"})", "Получатель остановил передачу"},
    };
    const QByteArray bytes = randomBytes(12'000'000, 5);
    const QString path = source(QStringLiteral("stopped.bin"), bytes);
    for (const auto &[stop, text] : cases) {
        SCOPED_TRACE(stop);
        auto sourceFile = runSync(openShare(path, bytes.size()));
        MemoryPairOptions narrow;
        // With so little room the sender waits after about one piece, so the stop reaches it while
        // most of the 12,000,000 bytes are still unsent.
        narrow.capacity = 262'144;
        MemoryPair pair(narrow);
        FileSender sender(pair.end(kSenderEnd), sourceFile, tazu::TransferProtocol::dataChannel, [](qint64) {}, false,
            [](qint64, qint64) {});
        const auto [senderError, scriptError] =
            runSync(runPair(pair, sender.run(), askThenStop(pair.end(kReceiverEnd), QString::fromUtf8(stop))));
        settle();
        const std::optional<Failure> failure = failureOf(senderError);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, QString::fromUtf8(text));
        EXPECT_TRUE(failure->retryable);
        // Fewer bytes than the file has shows that the sender stopped midway instead of noticing
        // the stop only at the end.
        EXPECT_LT(pair.binaryBytes(kSenderEnd), bytes.size());
    }
}

// --- The receiver against a scripted sender ---

// Reads the request and sends `script`; then hangs up, or reads on until
// the pair closes.
QCoro::Task<void> answer(std::shared_ptr<TransferChannel> channel, QList<TransferMessage> script, bool hangUp) {
    // The request is taken off the channel but not looked at: the script is the same whatever was
    // asked.
    auto reading = channel->next();
    co_await std::move(reading);
    // When the receiver has failed and the pair is closed, the next send throws. That ends the
    // script early, and the caller leaves its error unchecked.
    for (const TransferMessage &message : script) {
        if (std::holds_alternative<QString>(message)) {
            auto sending = channel->sendText(std::get<QString>(message));
            co_await std::move(sending);
        } else {
            auto sending = channel->sendBytes(std::get<QByteArray>(message));
            co_await std::move(sending);
        }
    }
    if (hangUp) {
        auto closing = channel->close();
        co_await std::move(closing);
        co_return;
    }
    // Keeps taking the receiver's messages until the pair closes, so the receiver alone decides
    // when the exchange is over.
    for (;;) {
        auto draining = channel->next();
        if (!co_await std::move(draining)) {
            co_return;
        }
    }
}

// Messages a sender might give and the receiver's verdict on them. With `hangUp` the script closes
// the channel after its last message.
struct ReceiverCase {
    const char *name;
    QList<TransferMessage> script;
    const char *failure; // nullptr: the file arrives
    bool retryable;
    bool hangUp = false;
};

// Base64 of the SHA-256, the form in which a closing carries its digest.
QString digestOf(const QByteArray &bytes) {
    return QString::fromLatin1(sha256(bytes).toBase64());
}

// Builds the message that closes the block starting at `offset`.
QString closing(qint64 offset, const QString &digest) {
    return QStringLiteral(R"({"t":"h","o":%1,"h":"%2"})").arg(offset).arg(digest);
}

TEST_F(TransferProtocol, ReceiverChecksWhatArrives) {
    // Smaller than one block, so a single digest at offset 0 closes the whole file.
    const QByteArray bytes = textBytes(300'000);
    const QString good = digestOf(bytes);
    const QString end = QStringLiteral(R"({"t":"end"})");
    // Has exactly the announced length of 100, so the size checks pass and the failure comes from
    // inflating it.
    const QByteArray packed(100, 'x');
    // A compressed piece may announce at most 262,144 raw bytes, must be smaller packed than raw,
    // and must fit what is left of the file: 290,000 received and 20,000 announced overrun
    // 300,000. Sizes must be whole numbers in the JSON itself, so 1000.0 is refused. A digest
    // counts only when its block is complete and its offset matches, and an end before the last
    // digest is too early even when all bytes are there.
    const ReceiverCase cases[] = {
        {"noise is ignored",
            {QStringLiteral("не JSON"), QStringLiteral(R"({"t":"later"})"), QStringLiteral("[]"), bytes.left(100'000),
                QStringLiteral(R"({"x":1})"), bytes.mid(100'000), closing(0, good), QStringLiteral("7"), end},
            nullptr, false},
        {"n above the limit", {QStringLiteral(R"({"t":"z","n":262145,"c":100})")}, "Неверный размер сжатого куска", false},
        {"c equal to n", {QStringLiteral(R"({"t":"z","n":1000,"c":1000})")}, "Неверный размер сжатого куска", false},
        {"c above n", {QStringLiteral(R"({"t":"z","n":1000,"c":2000})")}, "Неверный размер сжатого куска", false},
        {"c of 0", {QStringLiteral(R"({"t":"z","n":1000,"c":0})")}, "Неверный размер сжатого куска", false},
        {"n as a real", {QStringLiteral(R"({"t":"z","n":1000.0,"c":10})")}, "Неверный размер сжатого куска", false},
        {"n past the file", {bytes.left(290'000), QStringLiteral(R"({"t":"z","n":20000,"c":10})")},
            "Неверный размер сжатого куска", false},
        {"more compressed bytes than announced", {QStringLiteral(R"({"t":"z","n":1000,"c":10})"), QByteArray(11, 'x')},
            "Повреждённый сжатый кусок", false},
        {"bytes that do not inflate", {QStringLiteral(R"({"t":"z","n":1000,"c":100})"), packed},
            "Сжатый файл повреждён — скачайте заново", false},
        {"a text inside a compressed piece", {QStringLiteral(R"({"t":"z","n":1000,"c":100})"), QByteArray(10, 'x'), end},
            "Сжатый кусок пришёл не целиком", false},
        {"more bytes than the file", {bytes, QByteArray(1, 'x')}, "Пришло больше, чем в файле", false},
        {"a digest too early", {bytes.left(1000), closing(0, good)}, "Куски файла пришли не по порядку — скачайте заново",
            false},
        {"a digest for another block", {bytes, closing(kBlock, good)},
            "Куски файла пришли не по порядку — скачайте заново", false},
        {"a wrong digest", {bytes, closing(0, digestOf("other"))}, "Файл пришёл повреждённым — скачайте заново", false},
        {"end before the last digest", {bytes, end}, "Передача закончилась раньше времени: 300000 из 300000", true},
        {"end before the last bytes", {bytes.left(10), end}, "Передача закончилась раньше времени: 10 из 300000", true},
        {"the sender's reason, never shown", {QStringLiteral(R"({"t":"err","m":"Файл изменился"})")},
            "Отправитель прервал передачу", false},
        {"a reason that is not a text", {QStringLiteral(R"({"t":"err","m":[1]})")}, "Отправитель прервал передачу", false},
        {"the channel ends", {bytes.left(10)}, "Связь с отправителем прервалась", true, true},
    };
    for (const ReceiverCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new folder for each case, so no case meets a file or part left by the one before.
        QTemporaryDir into;
        auto sink = runSync(receiveSink(into.path(), QStringLiteral("checked.txt"), [](const ResumeRecord &) {}, std::nullopt));
        MemoryPair pair;
        FileReceiver receiver(pair.end(kReceiverEnd), sink, bytes.size(), true, [](qint64) {}, [](qint64, qint64) {});
        const auto [receiverError, scriptError] = runSync(
            runPair(pair, receiver.run(), answer(pair.end(kSenderEnd), entry.script, entry.hangUp)));
        settle();
        const std::optional<Failure> failure = failureOf(receiverError);
        if (!entry.failure) {
            ASSERT_FALSE(failure) << failure->message.toStdString();
            EXPECT_EQ(readFile(*sink->savedPath()), bytes);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, QString::fromUtf8(entry.failure));
        EXPECT_EQ(failure->retryable, entry.retryable);
        const QList<Json> told = ofType(pair.texts(kReceiverEnd), "err");
        // After a retryable failure the sender is told nothing. After any other failure it gets
        // exactly one err message with the receiver's own wording.
        if (entry.retryable) {
            EXPECT_TRUE(told.isEmpty());
        } else {
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(QString::fromStdString(told[0]["m"].get<std::string>()), QString::fromUtf8(entry.failure));
        }
        // The sink was paused: a late write is refused.
        EXPECT_THROW(runSync(sink->write({"late"})), TransferException);
    }
}

TEST_F(TransferProtocol, PartOffMidBlockIsRefusedBeforeAsking) {
    const QString target = folder + QStringLiteral("/odd.bin");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The part is longer than the record vouches for, and 1000 is neither a block's start nor the
    // file's size of 5000. There is no valid place to go on from.
    ASSERT_TRUE(writeFile(target + QStringLiteral(".tazupart"), QByteArray(2000, 'o')));
    ResumeRecord record = ResumeRecord::object();
    record["target"] = target.toStdString();
    record["verified"] = 1000;
    auto sink = runSync(receiveSink(folder, QStringLiteral("odd.bin"), [](const ResumeRecord &) {}, record));
    MemoryPair pair;
    FileReceiver receiver(pair.end(kReceiverEnd), sink, 5000, true, [](qint64) {}, [](qint64, qint64) {});
    // The receiver runs with no one on the other end, so it can return only by refusing before it
    // waits for a reply.
    const std::optional<Failure> failure = failureOf(runSync(outcomeOf(receiver.run())).error);
    runSync(pair.end(kReceiverEnd)->close());
    settle();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QStringLiteral("Недокачанный файл повреждён (1000 из 5000)"));
    EXPECT_FALSE(failure->retryable);
    EXPECT_TRUE(pair.record().isEmpty()) << "nothing is sent";
}

// --- Damage and resume ---

TEST_F(TransferProtocol, FlippedByteIsCaughtAtItsBlock) {
    const QByteArray bytes = randomBytes(20'000'000, 11);
    const QString path = source(QStringLiteral("flipped.bin"), bytes);
    MemoryPairOptions flipping;
    // Falls in the second block, 222,784 bytes past its start, so the first block still passes its
    // digest. Random bytes aren't compressed, which keeps stream and file positions equal.
    flipping.flipAt = 17'000'000;
    MemoryPair pair(flipping);
    const Ran ran = transfer(pair, path, true, true);
    ASSERT_TRUE(ran.receiver);
    EXPECT_EQ(ran.receiver->message, QStringLiteral("Файл пришёл повреждённым — скачайте заново"));
    EXPECT_FALSE(ran.receiver->retryable);
    // The sender fails too, since it never gets its confirmation.
    EXPECT_TRUE(ran.sender);
    const QList<Json> told = ofType(pair.texts(kReceiverEnd), "err");
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0]["m"], "Файл пришёл повреждённым — скачайте заново");
    // The highest offset over all records, so one record that went too far would show even if a
    // later one were lower.
    qint64 verified = 0;
    for (const ResumeRecord &record : ran.records) {
        verified = std::max(verified, record["verified"].get<qint64>());
    }
    EXPECT_EQ(verified, kBlock) << "nothing past the last good block is vouched for";
}

TEST_F(TransferProtocol, CutTransferResumesAtTheLastBlock) {
    // One full block and a second of 8,388,608 bytes.
    const qint64 size = 24 * 1024 * 1024;
    const QByteArray bytes = randomBytes(size, 13);
    const QString path = source(QStringLiteral("cut.bin"), bytes);
    MemoryPairOptions cutting;
    // The link breaks 3,222,784 bytes into the second block, before its digest can arrive.
    cutting.cutAfter = 20'000'000;
    MemoryPair first(cutting);
    const Ran cut = transfer(first, path, true, false);
    ASSERT_TRUE(cut.receiver);
    // A lost link is worth another attempt, so both sides must mark the failure as retryable.
    EXPECT_TRUE(cut.receiver->retryable) << cut.receiver->message.toStdString();
    ASSERT_TRUE(cut.sender);
    EXPECT_TRUE(cut.sender->retryable) << cut.sender->message.toStdString();
    ASSERT_FALSE(cut.records.isEmpty());
    // The last record is what a new attempt starts from; the part's unverified bytes past
    // 16,777,216 are not vouched for.
    const ResumeRecord record = cut.records.constLast();
    EXPECT_EQ(record["verified"], kBlock);

    // The first pair is closed for good, so the second attempt needs a new one, this time without
    // a cut.
    MemoryPair second;
    const Ran resumed = transfer(second, path, true, false, record);
    ASSERT_FALSE(resumed.sender);
    ASSERT_FALSE(resumed.receiver);
    EXPECT_EQ(parsed(second.texts(kReceiverEnd).constFirst())["o"], kBlock);
    // The whole second block of 8,388,608 bytes is sent, including the 3,222,784 that had already
    // crossed before the cut.
    EXPECT_EQ(second.binaryBytes(kSenderEnd), size - kBlock) << "at most one block is sent twice";
    ASSERT_TRUE(resumed.savedPath);
    // The resumed attempt must save under the target named in the record and not choose a new
    // name.
    EXPECT_EQ(*resumed.savedPath, QString::fromStdString(record["target"].get<std::string>()));
    EXPECT_EQ(sha256(readFile(*resumed.savedPath)), sha256(bytes));
}

} // namespace
} // namespace tazu::test
