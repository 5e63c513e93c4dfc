// This program's scenarios run against the in-memory server.

#include "e2e_world.h"
#include "fake_key_server.h"

namespace tazu::test {

std::shared_ptr<ScenarioServer> makeScenarioServer() {
    return std::make_shared<FakeKeyServer>();
}

} // namespace tazu::test
