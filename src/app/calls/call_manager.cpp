#include "app/calls/call_manager.h"

#include "app/state/tazu_client.h"
#include "protocol/user_public.h"

namespace tazu {

CallManager::CallManager(TazuClient &client, RtcEngine &rtc) : _client(client), _rtc(rtc) {
    _client.setCallReset([this] { return reset(); });
}

QCoro::Task<void> CallManager::reset() {
    // No call can be live yet: calls are placed by the call screen.
    co_return;
}

QCoro::Task<void> CallManager::start(qint64, UserPublic, bool) {
    // Placing calls comes with the call engine; until then none is placed.
    co_return;
}

} // namespace tazu
