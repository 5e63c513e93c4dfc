#pragma once

#include <QString>
#include <QStringList>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <optional>

namespace tazu {

// The libmpv client functions the player calls, resolved from the library
// the loader opened. The video output's render calls go through the shim.
struct MpvApi final {
    decltype(&mpv_create) create;
    decltype(&mpv_initialize) initialize;
    decltype(&mpv_terminate_destroy) terminateDestroy;
    decltype(&mpv_set_option_string) setOptionString;
    decltype(&mpv_set_property) setProperty;
    decltype(&mpv_set_property_string) setPropertyString;
    decltype(&mpv_get_property) getProperty;
    decltype(&mpv_command) command;
    decltype(&mpv_observe_property) observeProperty;
    decltype(&mpv_wait_event) waitEvent;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback;
    decltype(&mpv_error_string) errorString;
    decltype(&mpv_stream_cb_add_ro) streamCbAddRo;
    decltype(&mpv_free) free;
};

// Opens libmpv for the players: the first candidate that loads and has every
// function of MpvApi. It tries once, keeps the outcome and never unloads the
// library, so the shim later finds the same copy already in the process.
class MpvLoader final {
public:
    // LIBMPV_LIBRARY_PATH when set, then "libmpv.so", "libmpv.so.2", "libmpv.so.1".
    [[nodiscard]] static QStringList defaultCandidates();

    explicit MpvLoader(QStringList candidates = defaultCandidates());
    MpvLoader(const MpvLoader &) = delete;
    MpvLoader &operator=(const MpvLoader &) = delete;

    // The resolved functions; a StateError tells why no candidate could be used.
    [[nodiscard]] const MpvApi &api();

private:
    void _load();

    QStringList _candidates;
    bool _tried = false;
    std::optional<MpvApi> _api;
    QString _failure;
};

} // namespace tazu
