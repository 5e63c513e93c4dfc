#pragma once

#include "app/calls/call_client.h"

#include <memory>

namespace tazu {

class TazuClient;

// What the call engine takes of the client root: the account's models, the
// root's peer signals both ways and its account change.
[[nodiscard]] std::unique_ptr<CallClient> callClientOf(TazuClient &root);

} // namespace tazu
