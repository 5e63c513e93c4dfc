#pragma once

#include "app/p2p/file_source.h"
#include "app/p2p/file_transfers.h"
#include "app/p2p/transfer_channel.h"
#include "util/completer.h"

#include <QList>

#include <memory>

namespace tazu::test {

// What the served sources of one side did, and a gate that holds every read
// at or past `holdFrom` until it opens.
struct SourceLog {
    QList<qint64> reads;
    qint64 holdFrom = -1;
    Completer<void> gate;
    int held = 0;
};

class LoggedSource final : public FileSource {
public:
    LoggedSource(std::shared_ptr<FileSource> inner, std::shared_ptr<SourceLog> log)
        : _inner(std::move(inner)), _log(std::move(log)) {}

    QCoro::Task<void> close() override { return _inner->close(); }
    QCoro::Task<QByteArray> read(qint64 offset, qint64 length) override {
        auto log = _log;
        auto inner = _inner;
        log->reads.append(offset);
        if (log->holdFrom >= 0 && offset >= log->holdFrom) {
            ++log->held;
            co_await log->gate.future();
        }
        co_return co_await inner->read(offset, length);
    }
    [[nodiscard]] qint64 size() const override { return _inner->size(); }

private:
    std::shared_ptr<FileSource> _inner;
    std::shared_ptr<SourceLog> _log;
};

// `options` with their served sources logged and held from `holdFrom` on.
inline TransferOptions heldSources(TransferOptions options, const std::shared_ptr<SourceLog> &log, qint64 holdFrom) {
    log->holdFrom = holdFrom;
    options.wrapSource = [log](std::shared_ptr<FileSource> inner) -> std::shared_ptr<FileSource> {
        return std::make_shared<LoggedSource>(std::move(inner), log);
    };
    return options;
}

// Ends the channel as a broken link once `after` bytes came through it: this
// side reads nothing more and the peer is not told, as when a route dies.
class BreakingChannel final : public TransferChannel {
public:
    BreakingChannel(std::shared_ptr<TransferChannel> inner, qint64 after) : _inner(std::move(inner)), _after(after) {}

    QCoro::Task<void> sendBytes(QByteArray bytes) override { return _inner->sendBytes(std::move(bytes)); }
    QCoro::Task<void> sendText(QString text) override { return _inner->sendText(std::move(text)); }
    QCoro::Task<void> close() override { return _inner->close(); }
    void stopReading() override { _inner->stopReading(); }
    QCoro::Task<std::optional<TransferMessage>> next() override {
        if (_seen >= _after) {
            co_return std::nullopt;
        }
        auto inner = _inner;
        std::optional<TransferMessage> message = co_await inner->next();
        if (message && std::holds_alternative<QByteArray>(*message)) {
            _seen += std::get<QByteArray>(*message).size();
        }
        co_return message;
    }

private:
    std::shared_ptr<TransferChannel> _inner;
    qint64 _after;
    qint64 _seen = 0;
};

inline TransferOptions::WrapChannel breakAfter(qint64 bytes) {
    return [bytes](std::shared_ptr<TransferChannel> inner) -> std::shared_ptr<TransferChannel> {
        return std::make_shared<BreakingChannel>(std::move(inner), bytes);
    };
}

} // namespace tazu::test
