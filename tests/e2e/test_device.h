#pragma once

#include "e2e/device_state.h"
#include "e2e/e2e_engine.h"
#include "gated_transport.h"
#include "memory_storage.h"
#include "offline_transport.h"
#include "scenario_server.h"

#include <QList>

#include <memory>
#include <utility>

namespace tazu::test {

// An account as the scenarios hold it: its user id and vault.
struct ScenarioAccount final {
    qint64 userId = 0;
    AccountVault vault;
};

// Milliseconds instead of seconds, so scenarios run fast.
inline constexpr E2eTimings kFastTimings{std::chrono::milliseconds(10)};

// One device of an account in a scenario: a session on the server, the
// storage that outlives its engines, the transport stack (gate over network
// switch over the server's transport) and the running engine.
class TestDevice final {
public:
    TestDevice(ScenarioServer &server, const ScenarioAccount &account, E2eTimings timings = kFastTimings,
               E2eClock clock = {});
    ~TestDevice();

    // Makes an engine over the current session and storage (shutting down
    // the one before); start() also starts it.
    void create();
    void start();
    // Shuts the engine down and starts a new one over the same storage.
    void restart();
    // Signs in again (a new device id), signs the old session out, and
    // starts a new engine over the same storage.
    void reRegister();
    // The account's vault changed: later engines use this one.
    void setVault(AccountVault vault) { _account.vault = std::move(vault); }

    [[nodiscard]] E2eEngine &engine() { return *_engine; }
    [[nodiscard]] std::shared_ptr<E2eEngine> enginePtr() const { return _engine; }
    [[nodiscard]] qint64 userId() const noexcept { return _account.userId; }
    [[nodiscard]] qint64 deviceId() const noexcept { return _login.deviceId; }
    [[nodiscard]] const AccountVault &vault() const noexcept { return _account.vault; }
    [[nodiscard]] MemoryStorage &storage() { return *_storage; }
    [[nodiscard]] GatedTransport &gate() { return *_gate; }
    [[nodiscard]] OfflineTransport &network() { return *_network; }
    // (user id, was verified) of every identity change the engines reported.
    [[nodiscard]] const QList<std::pair<qint64, bool>> &identityChanges() const { return *_changes; }

    // Sends `text` and waits for the server's answer.
    MessageDto send(qint64 chatId, const QString &text);
    MessageDto edit(const MessageDto &message, const QString &text);
    // The message's plain text as this device reads it; fails like the
    // engine (or with the body's error) when it cannot.
    QString read(const MessageDto &message);
    // The messages of the chat as the server gives them to this device.
    [[nodiscard]] QList<MessageDto> messages(qint64 chatId);

private:
    void _connect();

    ScenarioServer &_server;
    ScenarioAccount _account;
    E2eTimings _timings;
    E2eClock _clock;
    DeviceLogin _login;
    std::shared_ptr<MemoryStorage> _storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<OfflineTransport> _network;
    std::shared_ptr<GatedTransport> _gate;
    std::shared_ptr<QList<std::pair<qint64, bool>>> _changes = std::make_shared<QList<std::pair<qint64, bool>>>();
    std::shared_ptr<E2eEngine> _engine;
};

// The engine state the device's storage holds now.
[[nodiscard]] DeviceState storedState(TestDevice &device);

} // namespace tazu::test
