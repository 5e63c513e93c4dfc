#include "app/lock/app_lock.h"

#include "app/prefs.h"

namespace tazu {

AppLock::AppLock(Prefs &prefs) : _prefs(prefs), _locked(prefs.lockHash().has_value()) {}

} // namespace tazu
