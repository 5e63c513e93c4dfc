#include "app/lock/app_lock.h"

#include "app/prefs.h"

namespace tazu {

AppLock::AppLock(Prefs &prefs) : _prefs(prefs), _locked(prefs.lockHash().has_value()) {}

bool AppLock::hasCode() const {
    return _prefs.lockHash().has_value();
}

void AppLock::lockNow() {
    if (_locked || !hasCode()) {
        return;
    }
    _locked = true;
    emit changed();
}

} // namespace tazu
