#pragma once

#include <QCoroTask>

namespace tazu {

class Prefs;

// Whether this device may offer its cached ciphertexts to other members'
// devices: sharing is on and the cache may hold something (a negative
// limit means no limit).
[[nodiscard]] QCoro::Task<bool> canShareReplicas(const Prefs &prefs);

} // namespace tazu
