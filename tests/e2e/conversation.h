#pragma once

#include "e2e_world.h"

namespace tazu::test {

// Long enough that no flush happens by itself during a test.
inline constexpr E2eTimings kNoAutoFlush{std::chrono::hours(1)};

// The history records the device has queued for the chat.
inline qsizetype queued(TestDevice &device, qint64 chatId) {
    return storedState(device).pendingHistory().value(chatId).size();
}

// Alice and Bob in a direct chat.
template<typename World>
class Conversation : public World {
protected:
    // Alice's and Bob's devices have each read a message of the other.
    void converse(TestDevice &a, TestDevice &b) {
        (void)b.read(this->message(b, chat, a.send(chat, QStringLiteral("a")).id));
        (void)a.read(this->message(a, chat, b.send(chat, QStringLiteral("b")).id));
    }

    ScenarioAccount alice = this->account();
    ScenarioAccount bob = this->account();
    qint64 chat = this->server().directChat(alice.userId, bob.userId);
};

} // namespace tazu::test
