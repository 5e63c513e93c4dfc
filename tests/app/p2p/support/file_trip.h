#pragma once

#include "app/p2p/file_source.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/support/transfer_test_support.h"
#include "app/support/test_files.h"
#include "support/proc_status.h"
#include "support/run_sync.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tazu::test {

// What one trip measured: the bytes gzip saved, the time of the transfer
// alone, the processor time the whole process spent meanwhile, and the peak
// resident growth during it (from /proc/self/status).
struct TripFigures {
    qint64 saved = 0;
    qint64 transferNs = 0;
    qint64 cpuNs = 0;
    qint64 peakGrowthKb = 0;
};

struct FileTrip {
    const char *name;
    bool text;
    qint64 size;
};

// The receiver's and the sender's failures.
using TripOutcome = std::pair<std::exception_ptr, std::exception_ptr>;
// Moves the file at `path`, open as `source`, into `sink` (of `size`
// bytes); the receiver reports its progress to `onProgress`.
using TripMove = std::function<TripOutcome(const QString &path, std::shared_ptr<FileSource> source,
    std::shared_ptr<ReceiveSink> sink, qint64 size, ProgressCallback onProgress)>;

// Writes the trip's file, then moves it `runs` times with `move` and checks
// each time that it arrived whole: the figures of every run, in order. Each
// received copy goes once checked.
inline std::vector<TripFigures> measureFileTrips(const FileTrip &trip, const TripMove &move, int runs) {
    QTemporaryDir dir;
    const QString name = QString::fromLatin1(trip.name);
    const QString path = dir.filePath(name);
    const QByteArray digest = [&] {
        const QByteArray bytes = trip.text ? textBytes(trip.size) : randomBytes(trip.size, 56);
        EXPECT_TRUE(writeFile(path, bytes));
        return sha256(bytes);
    }();
    std::vector<TripFigures> all;
    for (int run = 0; run < runs; ++run) {
        auto source = runSync(openShare(path, trip.size));
        auto sink = runSync(
            receiveSink(dir.filePath(QStringLiteral("received")), name, [](const ResumeRecord &) {}, std::nullopt));
        TripFigures figures;
        // Resets the peak, which preparing the file has raised.
        const qint64 residentBefore = resetPeakRss();
        const qint64 cpuBefore = processCpuNs();
        QElapsedTimer clock;
        clock.start();
        const auto [receiverError, senderError] =
            move(path, source, sink, trip.size, [&figures](qint64, qint64 savedBytes) { figures.saved = savedBytes; });
        figures.transferNs = clock.nsecsElapsed();
        figures.cpuNs = processCpuNs() - cpuBefore;
        figures.peakGrowthKb = statusKb("VmHWM:") - residentBefore;
        runSync(source->close());
        EXPECT_FALSE(failureOf(receiverError)) << failureOf(receiverError)->message.toStdString();
        EXPECT_FALSE(failureOf(senderError)) << failureOf(senderError)->message.toStdString();
        EXPECT_TRUE(sink->savedPath());
        if (sink->savedPath()) {
            EXPECT_EQ(sha256(readFile(*sink->savedPath())), digest);
            QFile::remove(*sink->savedPath());
        }
        all.push_back(figures);
    }
    return all;
}

// One move of the trip's file, checked.
inline TripFigures measureFileTrip(const FileTrip &trip, const TripMove &move) {
    return measureFileTrips(trip, move, 1).front();
}

// Moves one file with digests from `serving` to `fetching` on this thread.
// Closes both channels.
inline TripFigures expectFileTrip(std::shared_ptr<TransferChannel> fetching, std::shared_ptr<TransferChannel> serving,
    tazu::TransferProtocol protocol, const FileTrip &trip, bool allowZip = true) {
    return measureFileTrip(trip, [&](const QString &, std::shared_ptr<FileSource> source,
                                     std::shared_ptr<ReceiveSink> sink, qint64 size, ProgressCallback onProgress) {
        FileSender sender(serving, source, protocol, [](qint64) {}, allowZip, [](qint64, qint64) {});
        FileReceiver receiver(fetching, sink, size, true, [](qint64) {}, std::move(onProgress));
        const TripOutcome outcome = runSync(runPair(fetching, receiver.run(), sender.run()));
        runSync(serving->close());
        return outcome;
    });
}

} // namespace tazu::test
