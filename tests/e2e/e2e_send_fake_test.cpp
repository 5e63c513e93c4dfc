// Sealing for a chat's devices when the server substitutes keys.

#include "e2e_fake_world.h"

using namespace tazu;
using namespace tazu::test;

namespace {

class E2eSendFake : public E2eFakeWorld {};

// A server that substitutes a device's signed pre-key only leaves that
// device out; the other devices still get the signal.
TEST_F(E2eSendFake, DeviceWithAForgedSignedPreKeyIsLeftOut) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    auto b2 = device(bob);
    fake().forgeSignedPreKey(b1->deviceId());
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    const auto envelopes = runSync(a1->engine().sealSignal(chat, std::nullopt, "x", bob.userId));
    EXPECT_EQ(envelopes.keys(), QList<qint64>{b2->deviceId()});
}

} // namespace
