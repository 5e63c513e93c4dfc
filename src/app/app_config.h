#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu {

// Server addresses and the added CA certificate that every connection trusts.
class AppConfig final {
public:
    AppConfig() = delete;

    // The version of this program, the one place it is written.
    [[nodiscard]] static QString version();

    // The address of the server built into this program (a build setting).
    [[nodiscard]] static QString defaultServer();
    // The saved address, else the built-in one.
    [[nodiscard]] static QString initialServer(const std::optional<QString> &saved);
    // The one form in which addresses are stored and compared: trimmed,
    // "https://" in front when no scheme is given, no trailing "/".
    [[nodiscard]] static QString normalizeServer(const QString &text);
    // The bytes of assets/certs/tazu-dev-ca.crt under `appDir` (by default
    // beside the executable), or none when it cannot be read.
    [[nodiscard]] static std::optional<QByteArray> loadDevCa(const QString &appDir = {});
};

} // namespace tazu
