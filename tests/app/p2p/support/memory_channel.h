#pragma once

#include "app/p2p/transfer_channel.h"

#include <QList>

#include <memory>
#include <optional>

namespace tazu::test {

struct MemoryLink;

// One end of an in-memory channel pair.
class MemoryChannel final : public TransferChannel {
public:
    MemoryChannel(std::shared_ptr<MemoryLink> link, int side);

    QCoro::Task<void> sendBytes(QByteArray bytes) override;
    QCoro::Task<std::optional<TransferMessage>> next() override;
    void stopReading() override;
    QCoro::Task<void> sendText(QString text) override;
    QCoro::Task<void> close() override;

private:
    std::shared_ptr<MemoryLink> _link;
    int _side;
};

// One message as it went over the pair, and from which end.
struct MemoryRecord {
    int from = 0;
    TransferMessage message;
};

struct MemoryPairOptions {
    // Bytes under way in one direction before the sender has to wait.
    qint64 capacity = 4 * 1024 * 1024;
    // Cuts the pair once this many binary bytes went over it (both ways).
    std::optional<qint64> cutAfter;
    // Flips the low bit of the byte at this position of the binary stream.
    std::optional<qint64> flipAt;
};

// Two connected ends: messages arrive in order through the event loop, a
// full direction makes its sender wait, and every message is recorded.
class MemoryPair final {
public:
    explicit MemoryPair(MemoryPairOptions options);
    MemoryPair() : MemoryPair(MemoryPairOptions()) {}

    // End 0 and end 1.
    [[nodiscard]] std::shared_ptr<MemoryChannel> end(int side) const { return side == 0 ? _first : _second; }
    [[nodiscard]] const QList<MemoryRecord> &record() const;
    // The text messages sent from one end, in order.
    [[nodiscard]] QList<QString> texts(int from) const;
    // The sizes of the binary messages sent from one end, in order.
    [[nodiscard]] QList<qint64> binarySizes(int from) const;
    [[nodiscard]] qint64 binaryBytes(int from) const;

private:
    std::shared_ptr<MemoryLink> _link;
    std::shared_ptr<MemoryChannel> _first;
    std::shared_ptr<MemoryChannel> _second;
};

} // namespace tazu::test
