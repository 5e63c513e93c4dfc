#pragma once

#include "app/host/host_ssh_session.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

struct HostTarget;

// How an install run ended: the new server's address, or why there is none.
struct HostInstallResult {
    bool ok = false;
    std::optional<QString> url;
    std::optional<QString> message;
};

// Asks the user to accept the server's host key ("SHA256:…"); true goes on.
using HostKeyCheck = std::function<QCoro::Task<bool>(QString fingerprint)>;
// Receives every scrubbed piece of the log as it arrives, in order.
using HostLogOut = std::function<void(const QString &)>;

// Logs in to the target over SSH with the password, runs the install script
// there and streams its output, the password removed, to `log`. Never
// throws: every failure, a refusal of the script builder included, is a
// result with a message. The session runs on a thread of its own.
[[nodiscard]] QCoro::Task<HostInstallResult> installOwnServer(HostKeyCheck acceptKey, HostLogOut log, QString password,
                                                              HostTarget target);

// The same run with a script of the caller's and its own limits.
[[nodiscard]] QCoro::Task<HostInstallResult> runHostScript(HostKeyCheck acceptKey, HostLogOut log, QString password,
                                                           HostTarget target, QString script, HostRunTimings timings);

} // namespace tazu
