/*
 * Decides replica sharing from two settings, read anew at each call.
 */
#include "app/media/replica_policy.h"

#include "app/prefs.h"

namespace tazu {

QCoro::Task<bool> canShareReplicas(const Prefs &prefs) {
    co_return prefs.shareMedia() && prefs.mediaCacheGb() != 0;
}

} // namespace tazu
