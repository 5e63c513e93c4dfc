/*
 * Counts a session as alive when non-null and not ended.
 */
#include "app/calls/call_state.h"

namespace tazu {

bool CallState::alive(const Session &session) {
    return session && session->phase != CallPhase::ended;
}

} // namespace tazu
