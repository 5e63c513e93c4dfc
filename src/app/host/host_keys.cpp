/*
 * Keeps accepted host keys in the settings as one JSON object, from host and port to fingerprint,
 * and answers a run's key check from it. The function made by rememberedKeyCheck starts checkKey,
 * which looks the target up and asks only when the stored key is missing or different.
 */
#include "app/host/host_keys.h"

#include "app/prefs.h"
#include "protocol/j.h"

namespace tazu {

namespace {

// "host:port", an IPv6 address in brackets; names in lower case, as DNS
// does not tell cases apart.
std::string hostKeyOf(const HostTarget &target) {
    const QString host = target.host.toLower();
    // Host Srv with port 22 gives srv:22, and ::1 gives [::1]:22, where the brackets keep the port
    // apart.
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1:%2").arg(shown).arg(target.sshPort).toStdString();
}

Json storedKeys(const Prefs &prefs) {
    const std::optional<QString> text = prefs.hostKeys();
    // Parsing is told not to throw: broken text gives a value that is no object, and so counts as
    // no keys.
    Json keys = text ? Json::parse(text->toStdString(), nullptr, false) : Json::object();
    return keys.is_object() ? keys : Json::object();
}

QCoro::Task<bool> checkKey(HostKeys keys, HostTarget target, AskHostKey ask, QString fingerprint) {
    const std::optional<QString> before = keys.known(target);
    if (before == fingerprint) {
        co_return true;
    }
    const bool accepted = co_await ask(fingerprint, before);
    if (accepted) {
        keys.remember(target, fingerprint);
    }
    co_return accepted;
}

} // namespace

std::optional<QString> HostKeys::known(const HostTarget &target) const {
    const Json keys = storedKeys(_prefs);
    const auto found = keys.find(hostKeyOf(target));
    if (found == keys.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

void HostKeys::remember(const HostTarget &target, const QString &fingerprint) {
    // Starts from the stored object, so writing it back keeps the other hosts' entries.
    Json keys = storedKeys(_prefs);
    keys[hostKeyOf(target)] = fingerprint.toStdString();
    _prefs.setHostKeys(QString::fromUtf8(jsonText(keys)));
}

HostKeyCheck rememberedKeyCheck(HostKeys keys, HostTarget target, AskHostKey ask) {
    return [keys, target = std::move(target), ask = std::move(ask)](QString fingerprint) {
        return checkKey(keys, target, ask, std::move(fingerprint));
    };
}

} // namespace tazu
