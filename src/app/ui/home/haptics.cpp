/*
 * Holds one process-wide flag, on until setEnabled() says otherwise.
 */
#include "app/ui/home/haptics.h"

namespace tazu {

namespace {

bool g_enabled = true;

} // namespace

void Haptics::setEnabled(bool on) {
    g_enabled = on;
}

bool Haptics::enabled() {
    return g_enabled;
}

} // namespace tazu
