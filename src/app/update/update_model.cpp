#include "app/update/update_model.h"

namespace tazu {

UpdateModel::UpdateModel(TazuClient &client) : _client(client) {}

QCoro::Task<void> UpdateModel::onAnnounced(QString version) {
    if (!version.isEmpty() && version != _announced) {
        _announced = version;
        emit changed();
    }
    co_return;
}

} // namespace tazu
