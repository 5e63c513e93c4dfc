#pragma once

#include "app/p2p/support/memory_channel.h"
#include "app/p2p/transfer_protocol.h"
#include "crypto/prim.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace tazu::test {

// How a task ended: nothing, or its exception.
struct Outcome {
    std::exception_ptr error;
};

inline QCoro::Task<Outcome> outcomeOf(QCoro::Task<void> task) {
    Outcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Runs both ends of a link; once the first has ended `closer` (either end)
// is closed, so a side that still waits for messages ends too.
inline QCoro::Task<std::pair<std::exception_ptr, std::exception_ptr>> runPair(
    std::shared_ptr<TransferChannel> closer, QCoro::Task<void> first, QCoro::Task<void> second) {
    auto firstRun = outcomeOf(std::move(first));
    auto secondRun = outcomeOf(std::move(second));
    const Outcome firstEnded = co_await std::move(firstRun);
    auto closing = closer->close();
    co_await std::move(closing);
    const Outcome secondEnded = co_await std::move(secondRun);
    co_return std::make_pair(firstEnded.error, secondEnded.error);
}

inline QCoro::Task<std::pair<std::exception_ptr, std::exception_ptr>> runPair(
    MemoryPair &pair, QCoro::Task<void> first, QCoro::Task<void> second) {
    return runPair(pair.end(0), std::move(first), std::move(second));
}

// Lets the queued ends of a closed pair run out, so no reader is left waiting.
inline void settle() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
    }
}

struct Failure {
    QString message;
    bool retryable = false;
};

inline std::optional<Failure> failureOf(std::exception_ptr error) {
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const TransferException &failure) {
        return Failure{failure.message(), failure.retryable()};
    } catch (const TazuError &failure) {
        return Failure{QStringLiteral("(other) ") + failure.message(), false};
    } catch (...) {
        return Failure{QStringLiteral("(unknown)"), false};
    }
}

inline QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    std::vector<quint32> words(static_cast<std::size_t>(size / 4 + 1));
    generator.fillRange(words.data(), static_cast<qsizetype>(words.size()));
    std::memcpy(bytes.data(), words.data(), static_cast<std::size_t>(size));
    return bytes;
}

// Lines of Russian text that gzip shrinks well.
inline QByteArray textBytes(qint64 size) {
    QByteArray text;
    text.reserve(static_cast<qsizetype>(size));
    for (int line = 0; text.size() < size; ++line) {
        text += QStringLiteral("Строка %1 журнала: доставлено, прочитано, всё в порядке.\n").arg(line).toUtf8();
    }
    text.truncate(static_cast<qsizetype>(size));
    return text;
}

// libcrypto's, since the files of the heavier checks run to a gigabyte.
inline QByteArray sha256(const QByteArray &bytes) {
    return Prim::sha256(bytes);
}

} // namespace tazu::test
