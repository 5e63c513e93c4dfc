/*
 * Connects two ends inside one process through a shared link, with arrivals and the end queued on
 * the event loop of the thread that made it. A send waits while its direction is full, applies the
 * configured flip or cut, records the message and queues its arrival; `next()` takes it from the
 * inbox and gives the room back. Closing bars new sends at once but queues the end behind messages
 * already sent, so those can still be read. The waits finish only while that event loop runs.
 */
#include "app/p2p/support/memory_channel.h"

#include "util/completer.h"
#include "util/error.h"
#include "util/wake_waiter.h"

#include <QObject>
#include <QMetaObject>

#include <deque>

namespace tazu::test {

namespace {

const QString kClosed = QStringLiteral("канал закрыт");

// Text is weighed as UTF-8, so a Cyrillic letter counts as two bytes.
qint64 sizeOf(const TransferMessage &message) {
    if (const auto *bytes = std::get_if<QByteArray>(&message)) {
        return bytes->size();
    }
    return std::get<QString>(message).toUtf8().size();
}


} // namespace

// Messages heading to one end.
struct Direction {
    std::deque<TransferMessage> inbox;
    // Bytes from the send until `next()` takes the message, so unread messages fill the capacity
    // as well as queued ones.
    qint64 underWay = 0;
    bool ended = false;
    // The reader gave up its wait.
    bool stopped = false;
    std::optional<Completer<void>> readable;
    std::optional<Completer<void>> writable;
};

struct MemoryLink {
    // Steps run on the thread that made the pair, whichever that is.
    QObject home;
    MemoryPairOptions options;
    // Binary bytes of both directions together; `flipAt` and `cutAfter` are positions in this one
    // count.
    qint64 binarySent = 0;
    bool closed = false;
    // Indexed by the reading end: end 0 sends into `toSide[1]`.
    Direction toSide[2];
    QList<MemoryRecord> record;

    void later(std::function<void()> step) {
        QMetaObject::invokeMethod(&home, std::move(step), Qt::QueuedConnection);
    }

    // Ends both directions after everything already under way.
    void endAll(const std::shared_ptr<MemoryLink> &self) {
        closed = true;
        // The captured pointer keeps the link, and `home` inside it, alive until the step runs.
        later([self] {
            for (Direction &direction : self->toSide) {
                direction.ended = true;
                wakeWaiter(direction.readable);
                wakeWaiter(direction.writable);
            }
        });
    }
};

namespace {

QCoro::Task<void> send(std::shared_ptr<MemoryLink> link, int from, TransferMessage message) {
    if (link->closed) {
        throw StateError(kClosed);
    }
    Direction &direction = link->toSide[1 - from];
    // Only bytes already under way are compared, so one message may overshoot the capacity, and
    // one larger than it still passes when the direction is empty.
    while (direction.underWay >= link->options.capacity) {
        Completer<void> waiter;
        direction.writable = waiter;
        co_await waiter;
        // `endAll()` wakes waiting writers too, so being woken doesn't mean there is room.
        if (link->closed) {
            throw StateError(kClosed);
        }
    }
    bool cut = false;
    if (auto *bytes = std::get_if<QByteArray>(&message)) {
        const qint64 start = link->binarySent;
        const qint64 length = bytes->size();
        const auto &flip = link->options.flipAt;
        // For a message starting at 16,777,216 and a flip at 17,000,000, the byte at index 222,784
        // changes.
        if (flip && *flip >= start && *flip < start + length) {
            (*bytes)[static_cast<qsizetype>(*flip - start)] ^= 0x01;
        }
        const auto &cutAfter = link->options.cutAfter;
        if (cutAfter && start + length >= *cutAfter) {
            // With 19,922,944 bytes sent before and a cut at 20,000,000, the first 77,056 bytes of
            // the message survive.
            bytes->truncate(static_cast<qsizetype>(std::max<qint64>(0, *cutAfter - start)));
            cut = true;
        }
        link->binarySent += length;
    }
    // A message cut down to nothing leaves no trace, while one that was empty from the start is
    // still recorded and delivered.
    if (!cut || sizeOf(message) > 0) {
        link->record.append({from, message});
        direction.underWay += sizeOf(message);
        link->later([link, to = 1 - from, message] {
            Direction &arriving = link->toSide[to];
            arriving.inbox.push_back(message);
            wakeWaiter(arriving.readable);
        });
    }
    // Comes after the arrival is queued, so the reader gets the surviving bytes before the end.
    if (cut) {
        link->endAll(link);
    }
}

} // namespace

MemoryChannel::MemoryChannel(std::shared_ptr<MemoryLink> link, int side) : _link(std::move(link)), _side(side) {}

QCoro::Task<void> MemoryChannel::sendBytes(QByteArray bytes) {
    return send(_link, _side, TransferMessage(std::move(bytes)));
}

QCoro::Task<void> MemoryChannel::sendText(QString text) {
    return send(_link, _side, TransferMessage(std::move(text)));
}

QCoro::Task<std::optional<TransferMessage>> MemoryChannel::next() {
    // This copy holds the link through the wait, even if the channel object goes meanwhile.
    const std::shared_ptr<MemoryLink> link = _link;
    Direction &direction = link->toSide[_side];
    // Forgets an earlier stop: `stopReading()` ends a wait in progress, not the next one.
    direction.stopped = false;
    while (direction.inbox.empty() && !direction.ended && !direction.stopped) {
        Completer<void> waiter;
        direction.readable = waiter;
        co_await waiter;
    }
    // The inbox is drained first; none is returned only when it is empty after an end or a stop.
    if (direction.inbox.empty()) {
        co_return std::nullopt;
    }
    TransferMessage message = std::move(direction.inbox.front());
    direction.inbox.pop_front();
    direction.underWay -= sizeOf(message);
    wakeWaiter(direction.writable);
    co_return message;
}

void MemoryChannel::stopReading() {
    Direction &direction = _link->toSide[_side];
    direction.stopped = true;
    wakeWaiter(direction.readable);
}

QCoro::Task<void> MemoryChannel::close() {
    if (!_link->closed) {
        _link->endAll(_link);
    }
    co_return;
}

MemoryPair::MemoryPair(MemoryPairOptions options)
    : _link(std::make_shared<MemoryLink>()), _first(std::make_shared<MemoryChannel>(_link, 0)),
      _second(std::make_shared<MemoryChannel>(_link, 1)) {
    // Set after the ends are built, which is soon enough because options are read only when
    // something is sent.
    _link->options = options;
}

const QList<MemoryRecord> &MemoryPair::record() const {
    return _link->record;
}

QList<QString> MemoryPair::texts(int from) const {
    QList<QString> found;
    for (const MemoryRecord &entry : _link->record) {
        if (entry.from == from && std::holds_alternative<QString>(entry.message)) {
            found.append(std::get<QString>(entry.message));
        }
    }
    return found;
}

QList<qint64> MemoryPair::binarySizes(int from) const {
    QList<qint64> found;
    for (const MemoryRecord &entry : _link->record) {
        if (entry.from == from && std::holds_alternative<QByteArray>(entry.message)) {
            found.append(std::get<QByteArray>(entry.message).size());
        }
    }
    return found;
}

qint64 MemoryPair::binaryBytes(int from) const {
    qint64 total = 0;
    for (const qint64 size : binarySizes(from)) {
        total += size;
    }
    return total;
}

} // namespace tazu::test
