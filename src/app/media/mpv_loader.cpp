/*
 * Finds libmpv at run time and turns it into a table of function pointers. The first call of api()
 * walks the candidates in order, opening each with dlopen and looking up every needed symbol; the
 * first complete library wins and stays open. Later calls give the same table, or throw the same
 * joined failure text, without trying again.
 */
#include "app/media/mpv_loader.h"

#include "util/error.h"

#include <QFile>

#include <dlfcn.h>

namespace tazu {

namespace {

// F is taken from the slot, so the pointer gets the type the mpv headers declare. A missing name
// is added to the list and the caller goes on, which lets one message tell all that is absent.
template<typename F>
bool resolve(void *library, const char *name, F &slot, QStringList &missing) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    if (!slot) {
        missing << QLatin1String(name);
    }
    return slot != nullptr;
}

std::optional<MpvApi> resolveAll(void *library, QStringList &missing) {
    MpvApi api{};
    resolve(library, "mpv_create", api.create, missing);
    resolve(library, "mpv_initialize", api.initialize, missing);
    resolve(library, "mpv_terminate_destroy", api.terminateDestroy, missing);
    resolve(library, "mpv_set_option_string", api.setOptionString, missing);
    resolve(library, "mpv_set_property", api.setProperty, missing);
    resolve(library, "mpv_set_property_string", api.setPropertyString, missing);
    resolve(library, "mpv_get_property", api.getProperty, missing);
    resolve(library, "mpv_command", api.command, missing);
    resolve(library, "mpv_observe_property", api.observeProperty, missing);
    resolve(library, "mpv_wait_event", api.waitEvent, missing);
    resolve(library, "mpv_set_wakeup_callback", api.setWakeupCallback, missing);
    resolve(library, "mpv_error_string", api.errorString, missing);
    resolve(library, "mpv_stream_cb_add_ro", api.streamCbAddRo, missing);
    resolve(library, "mpv_free", api.free, missing);
    // The video output's render context lives in the same library.
    void *render = nullptr;
    // Looked up only to prove it exists; the pointer is dropped, and without it the library counts
    // as incomplete.
    resolve(library, "mpv_render_context_create", render, missing);
    if (!missing.isEmpty()) {
        return std::nullopt;
    }
    return api;
}

} // namespace

QStringList MpvLoader::defaultCandidates() {
    QStringList candidates;
    const QString configured = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    if (!configured.isEmpty()) {
        candidates << configured;
    }
    candidates << QStringLiteral("libmpv.so") << QStringLiteral("libmpv.so.2") << QStringLiteral("libmpv.so.1");
    return candidates;
}

MpvLoader::MpvLoader(QStringList candidates) : _candidates(std::move(candidates)) {}

const MpvApi &MpvLoader::api() {
    if (!_tried) {
        // Set before loading, so an attempt that fails is not repeated.
        _tried = true;
        _load();
    }
    if (!_api) {
        throw StateError(_failure);
    }
    return *_api;
}

void MpvLoader::_load() {
    QStringList failures;
    for (const QString &name : std::as_const(_candidates)) {
        // RTLD_NOW binds the symbols here, so a library with unresolved functions fails now and
        // not in the middle of a call.
        void *library = dlopen(QFile::encodeName(name).constData(), RTLD_NOW);
        if (!library) {
            failures << QString::fromLocal8Bit(dlerror());
            continue;
        }
        QStringList missing;
        _api = resolveAll(library, missing);
        if (_api) {
            // Never closed: the shim and libmpv's own threads rely on it staying.
            return;
        }
        failures << QStringLiteral("%1: нет %2").arg(name, missing.join(QStringLiteral(", ")));
        dlclose(library);
    }
    _failure = failures.join(QStringLiteral("; "));
}

} // namespace tazu
