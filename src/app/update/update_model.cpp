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

QCoro::Task<void> UpdateModel::start() {
    // The manifest check arrives with the update screens; until then no
    // release is ever offered.
    co_return;
}

QCoro::Task<void> UpdateModel::check(bool) {
    co_return;
}

} // namespace tazu
