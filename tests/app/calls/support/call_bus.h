#pragma once

#include "app/calls/call_client.h"
#include "app/calls/call_clock.h"
#include "app/calls/call_manager.h"
#include "app/prefs.h"
#include "app/rtc/rtc_engine.h"
#include "fixtures/recording_tones.h"

#include <QList>
#include <QMap>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace tazu::test {

class CallBus;

// A signal as it left a device, with the hint the server would see.
struct BusFrame {
    qint64 chat = 0;
    qint64 fromUser = 0;
    qint64 fromDevice = 0;
    qint64 toUser = 0;
    std::optional<qint64> toDevice;
    std::optional<QString> hint;
    // The signal as JSON text, read again on delivery.
    QByteArray text;

    [[nodiscard]] Json json() const { return Json::parse(text.toStdString()); }
    [[nodiscard]] QString kind() const { return QString::fromStdString(json().value("k", std::string())); }
};

// A clock tests can move: both readings are the real ones plus a shift. The monotonic one can also stand
// still, so that a measured span is the shift alone however slowly the machine runs.
class TestClock final : public CallClock {
public:
    [[nodiscard]] qint64 wallMs() const override { return CallClock::wallMs() + wallShift; }
    [[nodiscard]] qint64 monotonicMs() const override {
        return monotonicHeldAt.value_or(CallClock::monotonicMs()) + monotonicShift;
    }

    qint64 wallShift = 0;
    qint64 monotonicShift = 0;
    std::optional<qint64> monotonicHeldAt;
};

// One device's client on the bus.
class BusClient final : public CallClient {
    Q_OBJECT

public:
    BusClient(CallBus &bus, qint64 user, qint64 device, Prefs &prefs);
    ~BusClient() override;

    [[nodiscard]] qint64 ownId() const override { return userId; }
    [[nodiscard]] bool ready() const override { return encryptionReady; }
    [[nodiscard]] Prefs &prefs() const override { return _prefs; }
    QCoro::Task<bool> sendSignal(qint64 chatId, qint64 userId, Json data, std::optional<qint64> deviceId,
                                 std::optional<QString> hint) override;
    QCoro::Task<std::optional<UserPublic>> user(qint64 id) override;
    QCoro::Task<void> sendCallRecord(qint64 chatId, qint64 duration, QString status, bool video) override;
    QCoro::Task<Json> iceServers() override {
        iceRequests += 1;
        co_return relays;
    }
    void setReset(Reset reset) override { resetHook = std::move(reset); }

    void deliver(const PeerSignal &signal) { emit received(signal); }

    struct Record {
        qint64 chat;
        qint64 duration;
        QString status;
        bool video;
    };

    const qint64 userId;
    const qint64 device;
    bool encryptionReady = true;
    bool failRecords = false;
    QList<Record> records;
    Reset resetHook;
    Json relays = Json::array();
    int iceRequests = 0;

private:
    CallBus &_bus;
    Prefs &_prefs;
};

// Signals between the devices of one test, over the event loop. The bus
// records every frame, and holds, drops, reorders or fails them on demand.
class CallBus final : public QObject {
    Q_OBJECT

public:
    // A refusal for one frame: an exception to throw instead of sending.
    using Failure = std::function<std::exception_ptr(const BusFrame &)>;

    void join(BusClient &client) { _clients.append(&client); }
    void leave(BusClient &client) { _clients.removeAll(&client); }
    void addUser(const UserPublic &user) { users.insert(user.id, user); }

    QCoro::Task<bool> send(BusClient &from, BusFrame frame);
    // Delivers a frame as it stands (for injected and released ones).
    void deliver(const BusFrame &frame);
    // Held frames go out in the given order (indexes into `held`), the rest dropped.
    void release(const QList<int> &order);
    void releaseAll();

    // Frames that went out, in order.
    QList<BusFrame> sent;
    QList<BusFrame> held;
    bool holding = false;
    // Frames this returns true for vanish after being recorded.
    std::function<bool(const BusFrame &)> drop;
    Failure fail;
    QMap<qint64, UserPublic> users;

private:
    QList<BusClient *> _clients;
};

// ICE on 127.0.0.1 and received audio into an appsink a test can read.
[[nodiscard]] RtcEngineOptions callEngineOptions();

// One device: its settings, engine (ICE on 127.0.0.1), tones and manager.
struct Phone {
    Phone(CallBus &bus, qint64 user, qint64 device, const CallTimings &timings);

    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs;
    RtcEngine engine;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    BusClient *client = nullptr;
    RecordingTones *tones = nullptr;
    std::unique_ptr<CallManager> calls;
    int changes = 0;

    [[nodiscard]] CallSession *session() const { return calls->session().get(); }
    [[nodiscard]] CallPhase phase() const { return calls->session()->phase; }
};

} // namespace tazu::test
