#include "app/calls/support/call_bus.h"

#include "fixtures/signal_checks/signal_checks.h"
#include "protocol/api_error.h"

#include <QSettings>
#include <QTimer>

namespace tazu::test {

// Joins the bus here and leaves it in the destructor, so the bus must outlive its clients.
BusClient::BusClient(CallBus &bus, qint64 user, qint64 device, Prefs &prefs)
    : userId(user), device(device), _bus(bus), _prefs(prefs) {
    _bus.join(*this);
}

BusClient::~BusClient() {
    _bus.leave(*this);
}

QCoro::Task<bool> BusClient::sendSignal(qint64 chatId, qint64 to, Json data, std::optional<qint64> deviceId,
                                        std::optional<QString> hint) {
    // The data is turned into bytes at once, so the receiver parses its own copy, as it would
    // after a real transfer.
    BusFrame frame{chatId, userId, device, to, deviceId, std::move(hint), QByteArray::fromStdString(data.dump())};
    return _bus.send(*this, std::move(frame));
}

QCoro::Task<std::optional<UserPublic>> BusClient::user(qint64 id) {
    const auto found = _bus.users.constFind(id);
    co_return found == _bus.users.constEnd() ? std::nullopt : std::optional<UserPublic>(*found);
}

QCoro::Task<void> BusClient::sendCallRecord(qint64 chatId, qint64 duration, QString status, bool video) {
    // Throws before anything is stored, so a failed record leaves the list unchanged.
    if (failRecords) {
        throw ApiError(500, QStringLiteral("server_error"), QStringLiteral("Сервер не записал звонок"));
    }
    records.append(Record{chatId, duration, std::move(status), video});
    co_return;
}

// The order of the steps matters. A frame refused by the fail hook is not listed in sent, while
// one with no receiver is listed and then answered with false. A dropped or held frame still
// answers true, so the sender cannot tell it from a delivered one.
QCoro::Task<bool> CallBus::send(BusClient &from, BusFrame frame) {
    if (fail) {
        if (const std::exception_ptr error = fail(frame)) {
            std::rethrow_exception(error);
        }
    }
    bool reachable = false;
    for (const BusClient *client : std::as_const(_clients)) {
        // The sender does not count as its own receiver, but another device of the same user does.
        reachable = reachable || (client->userId == frame.toUser && client != &from &&
                                  (!frame.toDevice || *frame.toDevice == client->device));
    }
    sent.append(frame);
    if (!reachable) {
        co_return false;
    }
    if (drop && drop(frame)) {
        co_return true;
    }
    if (holding) {
        held.append(frame);
        co_return true;
    }
    // Delivered from the event loop, as a socket would.
    QTimer::singleShot(0, this, [this, frame] { deliver(frame); });
    co_return true;
}

void CallBus::deliver(const BusFrame &frame) {
    // Works on a copy, because handling a signal may change the list of clients during the loop.
    const QList<BusClient *> clients = _clients;
    for (BusClient *client : clients) {
        if (client->userId != frame.toUser || (client->userId == frame.fromUser && client->device == frame.fromDevice)) {
            continue;
        }
        if (frame.toDevice && *frame.toDevice != client->device) {
            continue;
        }
        client->deliver(PeerSignal(frame.chat, frame.fromUser, frame.fromDevice, frame.json()));
    }
}

void CallBus::release(const QList<int> &order) {
    // Takes the whole queue at once, so an index left out of the order is lost: with three frames
    // held, the order 2, 0 delivers the third, then the first, and never the second. Each index
    // must lie within the queue.
    const QList<BusFrame> frames = std::exchange(held, {});
    for (const int index : order) {
        deliver(frames.at(index));
    }
}

void CallBus::releaseAll() {
    QList<int> order;
    for (int i = 0; i < held.size(); ++i) {
        order.append(i);
    }
    release(order);
}

RtcEngineOptions callEngineOptions() {
    RtcEngineOptions options;
    // Offers only the loopback address, which keeps the connections of a test on this machine.
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    options.audioSink = audioTapSink();
    return options;
}

Phone::Phone(CallBus &bus, qint64 user, qint64 device, const CallTimings &timings)
    : prefs(std::make_unique<Prefs>(
          std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat))),
      engine(callEngineOptions()) {
    auto busClient = std::make_unique<BusClient>(bus, user, device, *prefs);
    // Keeps a plain pointer for the tests before ownership moves to the manager below. It is valid
    // only as long as calls lives, and the same goes for tones.
    client = busClient.get();
    auto recording = std::make_unique<RecordingTones>();
    tones = recording.get();
    calls = std::make_unique<CallManager>(std::move(busClient), engine, std::move(recording), clock, timings);
    QObject::connect(calls.get(), &CallManager::changed, [this] { ++changes; });
}

} // namespace tazu::test
