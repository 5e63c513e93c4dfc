/*
 * Returns the local bytes whenever they are set, even if empty, and asks the media service only
 * when they are not.
 */
#include "app/ui/chat/attachments/media_bytes.h"

#include "app/media/media_service.h"
#include "app/state/tazu_client.h"
#include "app/ui/nav/providers.h"

namespace tazu {

QCoro::Task<QByteArray> localOrFetched(Providers &providers, MediaRef ref, std::optional<QByteArray> local) {
    if (local) {
        co_return *local;
    }
    co_return co_await providers.client().media().fetch(std::move(ref));
}

} // namespace tazu
