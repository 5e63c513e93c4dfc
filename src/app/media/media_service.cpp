#include "app/media/media_service.h"

namespace tazu {

MediaService::MediaService(TazuClient &client) : _client(client) {}

QCoro::Task<void> MediaService::forget(QString) {
    co_return;
}

void MediaService::clear() {
    emit changed();
}

} // namespace tazu
