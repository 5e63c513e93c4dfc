#pragma once

#include "app/p2p/file_source.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/support/transfer_test_support.h"
#include "app/support/test_files.h"
#include "support/run_sync.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {

struct FileTrip {
    const char *name;
    bool text;
    qint64 size;
};

// Moves one file with digests from `serving` to `fetching` and checks that
// it arrived whole; gives the bytes gzip saved. Closes both channels.
inline qint64 expectFileTrip(std::shared_ptr<TransferChannel> fetching, std::shared_ptr<TransferChannel> serving,
    tazu::TransferProtocol protocol, const FileTrip &trip, bool allowZip = true) {
    QTemporaryDir dir;
    const QByteArray bytes = trip.text ? textBytes(trip.size) : randomBytes(trip.size, 56);
    const QString name = QString::fromLatin1(trip.name);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeFile(path, bytes));
    auto source = runSync(openShare(path, trip.size));
    auto sink = runSync(receiveSink(dir.filePath(QStringLiteral("received")), name, [](const ResumeRecord &) {}, std::nullopt));
    qint64 saved = 0;
    FileSender sender(serving, source, protocol, [](qint64) {}, allowZip, [](qint64, qint64) {});
    FileReceiver receiver(fetching, sink, trip.size, true, [](qint64) {},
        [&saved](qint64, qint64 savedBytes) { saved = savedBytes; });
    const auto [receiverError, senderError] = runSync(runPair(fetching, receiver.run(), sender.run()));
    runSync(serving->close());
    runSync(source->close());
    EXPECT_FALSE(failureOf(receiverError)) << failureOf(receiverError)->message.toStdString();
    EXPECT_FALSE(failureOf(senderError)) << failureOf(senderError)->message.toStdString();
    EXPECT_TRUE(sink->savedPath());
    if (sink->savedPath()) {
        EXPECT_EQ(sha256(readFile(*sink->savedPath())), sha256(bytes));
    }
    return saved;
}

} // namespace tazu::test
