#pragma once

#include "app/p2p/support/file_trip.h"
#include "app/p2p/support/lan_test_support.h"
#include "util/completer.h"
#include "util/detached.h"

#include <QThread>

#include <memory>

namespace tazu::test {

// One end's run on its own thread: everything it made is gone before the
// thread ends, as on a device of its own. `onSent` hears the sender's progress.
inline QCoro::Task<void> serveOnce(Completer<std::optional<LanOffer>> offered, std::shared_ptr<FileSource> source,
    bool allowZip, ProgressCallback onSent = [](qint64, qint64) {}) {
    auto starting = LanServer::start(loopbackSource(), shortTimings());
    const std::shared_ptr<LanServer> server = co_await std::move(starting);
    if (!server) {
        offered.complete(std::nullopt);
        throw StateError(QStringLiteral("no LAN listener"));
    }
    offered.complete(server->offer());
    const std::shared_ptr<TransferChannel> channel = co_await server->channel();
    if (!channel) {
        throw StateError(QStringLiteral("nobody connected"));
    }
    FileSender sender(channel, source, tazu::TransferProtocol::lan, [](qint64) {}, allowZip, std::move(onSent));
    auto sending = outcomeOf(sender.run());
    const Outcome sent = co_await std::move(sending);
    auto closing = channel->close();
    co_await std::move(closing);
    if (sent.error) {
        std::rethrow_exception(sent.error);
    }
}

// `cutAt` drops the link once that much of the file is written.
inline QCoro::Task<void> fetchOnce(Completer<std::optional<LanOffer>> offered, std::shared_ptr<ReceiveSink> sink,
    qint64 size, bool verify, ProgressCallback onProgress, std::optional<qint64> cutAt = std::nullopt) {
    const std::optional<LanOffer> offer = co_await offered;
    if (!offer) {
        throw StateError(QStringLiteral("no offer"));
    }
    auto connecting = lanConnect(*offer, shortTimings(), LanTargets::loopbackToo);
    const std::shared_ptr<TransferChannel> channel = co_await std::move(connecting);
    if (!channel) {
        throw StateError(QStringLiteral("no LAN link"));
    }
    bool cut = false;
    FileReceiver receiver(channel, sink, size, verify, [&cut, cutAt, channel](qint64 offset) {
        if (cutAt && offset >= *cutAt && !cut) {
            cut = true;
            startDetached(channel->close(), QStringLiteral("обрыв"));
        }
    }, std::move(onProgress));
    auto receiving = outcomeOf(receiver.run());
    const Outcome received = co_await std::move(receiving);
    auto closing = channel->close();
    co_await std::move(closing);
    if (received.error) {
        std::rethrow_exception(received.error);
    }
}

// Moves one file over the LAN link with the sender and the receiver each on
// a thread of its own with its own event loop; the sending thread listens.
// Each thread lets the queued ends of its closed channel run before it ends.
// `verify` asks for the block digests, as the tests do; the app's LAN
// downloads leave them off.
inline TripFigures expectThreadedLanTrip(const FileTrip &trip, bool allowZip = true, bool verify = true) {
    return measureFileTrip(trip, [allowZip, verify](const QString &, std::shared_ptr<FileSource> source,
                                     std::shared_ptr<ReceiveSink> sink, qint64 size, ProgressCallback onProgress) {
        Completer<std::optional<LanOffer>> offered;
        TripOutcome outcome;
        std::unique_ptr<QThread> sending(QThread::create([&] {
            outcome.second = runSync(outcomeOf(serveOnce(offered, source, allowZip))).error;
            settle();
        }));
        std::unique_ptr<QThread> receiving(QThread::create([&] {
            outcome.first = runSync(outcomeOf(fetchOnce(offered, sink, size, verify, onProgress))).error;
            settle();
        }));
        sending->start();
        receiving->start();
        sending->wait();
        receiving->wait();
        return outcome;
    });
}

} // namespace tazu::test
