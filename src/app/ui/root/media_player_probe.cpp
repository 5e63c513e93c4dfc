/*
 * Tries library names in turn, the configured one first, and returns at the first that both loads
 * and has the version symbol. Each refusal adds its reason to a list, which becomes the text of
 * the error thrown when no name is left.
 */
#include "app/ui/root/media_player_probe.h"

#include "util/error.h"

#include <QLibrary>
#include <QStringList>

namespace tazu {

namespace {

// Every libmpv of the client API has it; a library without it is not libmpv.
constexpr auto kVersionSymbol = "mpv_client_api_version";

} // namespace

void loadMediaPlayer() {
    QStringList candidates;
    const QString configured = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    if (!configured.isEmpty()) {
        candidates << configured;
    }
    candidates << QStringLiteral("libmpv.so") << QStringLiteral("libmpv.so.2") << QStringLiteral("libmpv.so.1");
    QStringList failures;
    for (const QString &name : std::as_const(candidates)) {
        QLibrary library(name);
        if (!library.load()) {
            failures << library.errorString();
            continue;
        }
        // Destroying a QLibrary does not unload it, so returning here keeps libmpv in memory.
        if (library.resolve(kVersionSymbol)) {
            return;
        }
        failures << QStringLiteral("%1: нет %2").arg(name, QLatin1String(kVersionSymbol));
        library.unload();
    }
    throw StateError(failures.join(QStringLiteral("; ")));
}

} // namespace tazu
