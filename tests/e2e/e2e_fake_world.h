#pragma once

#include "e2e_world.h"
#include "fake_key_server.h"

#include <memory>

namespace tazu::test {

// Tests that look inside the server (request bodies in the log, patched key
// status, forged keys, stored records): the in-memory server's alone.
class E2eFakeWorld : public E2eWorld {
protected:
    E2eFakeWorld() : E2eFakeWorld(std::make_shared<FakeKeyServer>()) {}

    [[nodiscard]] FakeKeyServer &fake() { return *_fake; }

private:
    explicit E2eFakeWorld(const std::shared_ptr<FakeKeyServer> &fake) : E2eWorld(fake), _fake(fake) {}

    std::shared_ptr<FakeKeyServer> _fake;
};

} // namespace tazu::test
