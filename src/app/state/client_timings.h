#pragma once

#include "app/net/net_timings.h"
#include "app/state/chat_drafts.h"
#include "app/state/typing_indicators.h"
#include "app/update/update_setup.h"
#include "crypto/login_keys.h"
#include "e2e/e2e_timings.h"

#include <chrono>

namespace tazu {

// Every timer of the client root and its models. Production uses the
// defaults; tests shrink them.
struct ClientTimings {
    using ms = std::chrono::milliseconds;

    NetTimings net;
    E2eTimings e2e;
    TypingTimings typing;
    DraftTimings drafts;
    // The update check's timers and release key.
    UpdateSetup update;
    // How long logout and account changes wait for queued history to upload.
    ms accountChangeFlush{std::chrono::seconds(8)};
    // Pre-key upkeep and history upload of a running engine.
    ms e2eUpkeep{std::chrono::hours(6)};
    // How long the error of a failed picture upload stays on screen.
    ms pictureMessage{std::chrono::seconds(6)};
    // How long a deleted message stays on screen while it vanishes.
    ms vanish{800};
    // Key derivation rounds for a new account; tests take the least that
    // sign-in accepts, since every test account pays for them.
    qint64 registrationIterations = LoginKeys::registrationIterations;
};

} // namespace tazu
