#pragma once

#include "app/host/host_install_config.h"

#include <QString>

namespace tazu {

struct HostTarget;

// The bash script that makes the target machine an own Tazu server and
// ends by printing "TAZU_READY <httpsUrl>". The SSH password never goes in:
// root rights come from logging in as root or from sudo without a password.
// Refused before anything is sent: an ArgumentError on `httpsUrl` for an
// unusual result address, a StateError for a script with a carriage return
// or one that contains the password.
[[nodiscard]] QString buildHostInstallScript(const HostTarget &target, const QString &password,
                                             const HostInstallConfig &config = HostInstallConfig::builtIn());

// One single-quoted shell word holding `text` exactly.
[[nodiscard]] QString _q(const QString &text);
// An https address longer than its scheme, without blanks, control
// characters, quotes, backslashes or backticks.
[[nodiscard]] bool _plainHttps(const QString &url);

} // namespace tazu
