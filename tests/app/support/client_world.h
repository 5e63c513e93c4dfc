#pragma once

#include "app/data/fake_secure_store.h"
#include "app/state/tazu_client.h"
#include "server/support/dev_server_process.h"
#include "server/support/server_client.h"
#include "server/support/test_socket.h"
#include "app/support/test_home.h"
#include "crypto/signal/signing_key_pair.h"
#include "support/test_certs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tazu::test {

// Forwards to an in-memory store that outlives the client, so a client
// made again over the same stores finds what the last one saved.
class SharedSecureStore final : public SecureStore {
public:
    explicit SharedSecureStore(std::shared_ptr<FakeSecureStore> store) : _store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override { return _store->read(std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override {
        return _store->write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return _store->remove(std::move(key)); }

private:
    std::shared_ptr<FakeSecureStore> _store;
};

// One headless client's stores: its own settings file and secure store.
struct ClientSlot {
    QString settingsPath;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::unique_ptr<TazuClient> client;
};

// The release-signing key of the test clients, made once per test program:
// fastTimings() gives its public half to their update checks.
[[nodiscard]] const SigningKeyPair &testReleaseKey();

// Runs the event loop until `done` holds; false when `ms` passed first.
inline bool spinUntil(const std::function<bool()> &done, int ms = 15000) {
    return waitUntil(done, ms);
}
// Lets the event loop run for `ms`.
inline void spinFor(int ms) {
    (void)waitUntil([] { return false; }, ms);
}

// A stand-in server in a temporary folder per test, and headless clients
// against it. Each test also gets its own HOME and XDG folders, so files the
// clients keep (caches, downloads) land in the test's folder.
class ClientWorld : public ::testing::Test {
protected:
    // Set before SetUp (in a fixture's constructor): the server speaks TLS
    // under a test CA that the clients trust.
    bool _tls = false;
    // Set before SetUp: more options of the stand-in server.
    QStringList _serverArgs;

    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] QString url() const;
    // The test's home folder.
    [[nodiscard]] QString home() const;
    ServerClient &http() { return *_http; }
    // Timers in milliseconds, so reconnects and flushes happen within a test.
    [[nodiscard]] static ClientTimings fastTimings();

    // A new slot with its own settings file.
    ClientSlot &slot();
    // A client over the slot's stores; with `restore` it restores as start-up does.
    TazuClient &open(ClientSlot &slot, bool restore = false, const ClientTimings &timings = fastTimings());
    // Destroys the slot's client and lets its unfinished work run out.
    void close(ClientSlot &slot);
    // A client of a newly registered account; `username` also serves as password.
    TazuClient &registered(ClientSlot &slot, const QString &username, const ClientTimings &timings = fastTimings());
    // The REST request log of the server since `since`, as control entries.
    [[nodiscard]] Json log(qint64 since = 0);
    // Entries of the log with this method and path (no query).
    [[nodiscard]] int count(const Json &log, const QString &method, const QString &path, qint64 userId = 0);
    void control(const QString &path, const Json &body);

    QTemporaryDir _dir;
    std::unique_ptr<TestCa> _ca;
    std::unique_ptr<TestHome> _home;
    DevServerProcess _server;
    std::unique_ptr<ServerClient> _http;
    std::vector<std::unique_ptr<ClientSlot>> _slots;
};

} // namespace tazu::test
