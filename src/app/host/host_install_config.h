#pragma once

#include <QString>

namespace tazu {

// Where the install script gets what it installs. Fixed when the program is
// built (the TAZU_HOST_* CMake settings); tests give their own.
struct HostInstallConfig {
    QString repo;            // https git address of the server's source
    QString engineScript;    // https address of the container engine's install script
    QString engineSha256;    // its SHA-256, 64 lower-case hex digits
    QString ipService;       // https address that answers with the caller's public IPv4

    // The values this program was built with.
    [[nodiscard]] static HostInstallConfig builtIn();
};

} // namespace tazu
