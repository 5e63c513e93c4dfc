#include "app/ui/update/update_banner.h"

#include "app/update/update_model.h"

namespace tazu {

UpdateBanner::UpdateBanner(UpdateModel &updates, bool compact, QWidget *parent)
    : QWidget(parent), _updates(updates), _compact(compact) {
    connect(&_updates, &UpdateModel::changed, this, &UpdateBanner::_update);
    _update();
}

void UpdateBanner::_update() {
    // Its content comes with the release check; until a release is offered it stays hidden.
    setVisible(_updates.hasUpdate());
}

} // namespace tazu
