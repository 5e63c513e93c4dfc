#include "test_device.h"

#include "crypto/bytes.h"
#include "support/run_sync.h"

#include <stdexcept>

namespace tazu::test {

TestDevice::TestDevice(ScenarioServer &server, const ScenarioAccount &account, E2eTimings timings, E2eClock clock)
    : _server(server), _account(account), _timings(timings), _clock(std::move(clock)) {
    _login = _server.signIn(_account.userId);
    _connect();
}

TestDevice::~TestDevice() {
    if (_engine) {
        _engine->shutdown();
    }
}

void TestDevice::_connect() {
    _network = std::make_shared<OfflineTransport>(_login.transport);
    _gate = std::make_shared<GatedTransport>(_network);
}

void TestDevice::create() {
    if (_engine) {
        _engine->shutdown();
    }
    const auto changes = _changes;
    _engine = E2eEngine::create(
        _account.userId, [changes](qint64 userId, bool wasVerified) { changes->append({userId, wasVerified}); },
        _storage, _gate, _account.vault, _timings, _clock);
}

void TestDevice::start() {
    create();
    runSync(_engine->start());
}

void TestDevice::restart() {
    start();
}

void TestDevice::reRegister() {
    const qint64 old = _login.deviceId;
    _login = _server.signIn(_account.userId);
    _server.signOut(old);
    _connect();
    start();
}

MessageDto TestDevice::send(qint64 chatId, const QString &text) {
    return runSync(_engine->send(chatId, uuidV4(), {}, text.toUtf8()));
}

MessageDto TestDevice::edit(const MessageDto &message, const QString &text) {
    return runSync(_engine->edit({}, message, text.toUtf8()));
}

QString TestDevice::read(const MessageDto &message) {
    const std::optional<QByteArray> key = runSync(_engine->messageKey(message));
    if (!key) {
        throw std::runtime_error("no key for this device");
    }
    return QString::fromUtf8(E2eEngine::openBody(*key, message));
}

QList<MessageDto> TestDevice::messages(qint64 chatId) {
    return _server.messages(_login.deviceId, chatId);
}

DeviceState storedState(TestDevice &device) {
    return DeviceState::fromJson(J::of(*device.storage().stored()));
}

} // namespace tazu::test
