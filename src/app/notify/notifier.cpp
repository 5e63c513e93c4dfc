#include "app/notify/notifier.h"

namespace tazu {

Notifier::Notifier(TazuClient &client, CallManager &calls) : _client(client), _calls(calls) {}

QCoro::Task<void> Notifier::start() {
    // Desktop notifications, sounds and the unread title come with the
    // notification settings; until then nothing is raised.
    co_return;
}

} // namespace tazu
