#pragma once

#include <QString>

#include <optional>

namespace tazu {

// The machine an own server goes to: where to reach it over SSH, as whom,
// and the name the new server answers under over HTTPS.
struct HostTarget {
    QString host; // dotted IPv4, IPv6 without brackets, or a DNS name without a trailing dot
    int sshPort = 22;
    QString user;
    QString domain; // empty when none was given
    std::optional<int> httpsPort;

    // The three fields of the own-server form; a FormatError with the text
    // the form shows. Checked in this order: user, server address, domain.
    [[nodiscard]] static HostTarget parse(const QString &domain, const QString &server, const QString &user);

    // https://<domain or host>[:port], IPv6 in brackets, a name in lower case,
    // without a trailing "/".
    [[nodiscard]] QString httpsUrl() const;
};

} // namespace tazu
