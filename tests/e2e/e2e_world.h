#pragma once

#include "scenario_server.h"
#include "server_control.h"
#include "support/run_sync.h"
#include "test_device.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tazu::test {

// Runs the event loop until `done` holds; false when `limitMs` passed first.
inline bool spinUntil(const std::function<bool()> &done, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets queued events and short timers run for `ms`.
inline void spinFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The session message type of an envelope: 1 normal, 2 pre-key.
inline int envelopeType(const QByteArray &envelope) {
    return envelope.size() > 3 ? envelope.at(3) : -1;
}

// The server every E2eWorld of this test program runs against, a new one
// per test: each program that builds scenarios defines it once (the
// in-memory server, or a stand-in server process of its own).
[[nodiscard]] std::shared_ptr<ScenarioServer> makeScenarioServer();

// Scenarios talk to the server through ScenarioServer and ServerControl
// only, so they run unchanged against the in-memory and the stand-in
// server. Reply gates sit in the device's transport and work with either.
class E2eWorld : public ::testing::Test {
protected:
    E2eWorld() : E2eWorld(makeScenarioServer()) {}
    explicit E2eWorld(std::shared_ptr<ScenarioServer> server) : _server(std::move(server)) {}

    [[nodiscard]] ScenarioServer &server() { return *_server; }
    [[nodiscard]] ServerControl &control() { return server().control(); }

    ScenarioAccount account() {
        AccountVault vault = AccountVault::generate();
        const qint64 id = server().addUser(vault);
        return ScenarioAccount{id, std::move(vault)};
    }
    // A device of the account with its engine started.
    std::unique_ptr<TestDevice> device(const ScenarioAccount &owner, E2eTimings timings = kFastTimings,
                                       E2eClock clock = {}) {
        auto made = std::make_unique<TestDevice>(server(), owner, timings, std::move(clock));
        made->start();
        return made;
    }
    // The last message of the chat as `reader` gets it.
    MessageDto latest(TestDevice &reader, qint64 chatId) { return reader.messages(chatId).last(); }
    // The chat's message with that id as `reader` gets it.
    MessageDto message(TestDevice &reader, qint64 chatId, qint64 id) {
        for (const MessageDto &m : reader.messages(chatId)) {
            if (m.id == id) {
                return m;
            }
        }
        ADD_FAILURE() << "no message " << id;
        return {};
    }

private:
    // A base member: it outlives the devices a derived fixture holds.
    std::shared_ptr<ScenarioServer> _server;
};

} // namespace tazu::test
