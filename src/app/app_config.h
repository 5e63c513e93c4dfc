#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu {

// Server addresses, the added CA certificate that every connection trusts,
// and where the program's own files are.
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
    // The folder holding the program's own files (assets/, package-kind):
    // the program's folder itself when assets/ is there (a build tree), else
    // <program folder>/../share/tazu (an install: bin/ beside share/).
    // Relative to the program, so an install anywhere finds them.
    // `programFolder` is by default the executable's.
    [[nodiscard]] static QString dataFolder(const QString &programFolder = {});
    // The bytes of assets/certs/tazu-dev-ca.crt under `folder` (by
    // default the program's), or none when it cannot be read.
    [[nodiscard]] static std::optional<QByteArray> loadDevCa(const QString &folder = {});
};

} // namespace tazu
