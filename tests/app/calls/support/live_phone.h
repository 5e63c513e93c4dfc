#pragma once

#include "app/calls/call_clock.h"
#include "app/calls/call_wiring.h"
#include "app/calls/support/call_bus.h"
#include "app/state/chats/chats_world.h"
#include "app/state/tazu_client.h"

namespace tazu::test {

// A client's call engine, as start-up makes it, with a quiet tone player.
struct LivePhone {
    LivePhone(TazuClient &client, const CallTimings &timings, RtcEngineOptions options = callEngineOptions())
        : client(client), engine(std::move(options)) {
        auto recording = std::make_unique<RecordingTones>();
        tones = recording.get();
        calls = std::make_unique<CallManager>(callClientOf(client), engine, std::move(recording),
                                              clock, timings);
        // The end screen may be gone before a loaded machine looks: the
        // ending is kept until the next call.
        QObject::connect(calls.get(), &CallManager::changed, calls.get(), [this] {
            if (const CallSession *now = session()) {
                lastEnding = now->phase == CallPhase::ended ? now->endMessage : std::nullopt;
            }
        });
    }

    TazuClient &client;
    RtcEngine engine;
    RecordingTones *tones = nullptr;
    // Moved forward by a test instead of waiting out a call's length.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<CallManager> calls;

    [[nodiscard]] CallSession *session() const { return calls->session().get(); }
    [[nodiscard]] bool is(CallPhase phase) const { return calls->session() && calls->session()->phase == phase; }
    // The last call ended, with `text`; no other has started since.
    [[nodiscard]] bool endedWith(const QString &text) const { return lastEnding == text; }

private:
    std::optional<QString> lastEnding;
};

// Clients of the stand-in server with call engines and quick end screens.
class LiveCallWorld : public ChatsWorld {
protected:
    CallTimings timings;
    std::vector<std::unique_ptr<LivePhone>> phones;

    void SetUp() override {
        ChatsWorld::SetUp();
        // Far past what reaching every device takes on a loaded machine; an
        // answered call never waits it out.
        timings.ringMs = 30000;
        timings.endScreenMs = 300;
        timings.endScreenToneMs = 300;
        timings.endScreenLongMs = 300;
    }

    void TearDown() override {
        phones.clear();
        spinFor(50);
        ChatsWorld::TearDown();
    }

    // Its engine plays what it hears into the tests' tap unless `options` say otherwise.
    LivePhone &phone(TazuClient &client, RtcEngineOptions options = callEngineOptions()) {
        phones.push_back(std::make_unique<LivePhone>(client, timings, std::move(options)));
        return *phones.back();
    }
};

} // namespace tazu::test
