#pragma once

#include "app/host/host_install_run.h"
#include "app/host/host_target.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

class Prefs;

// The SSH host keys the user accepted, one fingerprint per host and port,
// kept in the settings: a later run to the same machine trusts that key
// alone.
class HostKeys final {
public:
    explicit HostKeys(Prefs &prefs) : _prefs(prefs) {}

    [[nodiscard]] std::optional<QString> known(const HostTarget &target) const;
    void remember(const HostTarget &target, const QString &fingerprint);

private:
    Prefs &_prefs;
};

// Asks the user about a key the host shows: its fingerprint, and the one
// accepted before for this host when it changed; true accepts.
using AskHostKey = std::function<QCoro::Task<bool>(QString fingerprint, std::optional<QString> before)>;

// The key check of one run to `target`: the key accepted before passes
// without a question; a new or changed one is asked about and remembered
// once accepted.
[[nodiscard]] HostKeyCheck rememberedKeyCheck(HostKeys keys, HostTarget target, AskHostKey ask);

} // namespace tazu
