/*
 * Turns four TAZU_HOST_* macros, which must expand to string literals at compile time, into the
 * default install settings.
 */
#include "app/host/host_install_config.h"

namespace tazu {

HostInstallConfig HostInstallConfig::builtIn() {
    return HostInstallConfig{QStringLiteral(TAZU_HOST_REPO), QStringLiteral(TAZU_HOST_ENGINE_SCRIPT),
                             QStringLiteral(TAZU_HOST_ENGINE_SHA256), QStringLiteral(TAZU_HOST_IP_SERVICE)};
}

} // namespace tazu
