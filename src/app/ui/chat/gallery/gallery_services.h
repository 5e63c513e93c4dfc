#pragma once

#include <QTemporaryDir>

#include <memory>

namespace tazu {

class AppLock;
class AppLifecycle;
class CallManager;
class FileTransfers;
class MpvLoader;
class Notifier;
class Providers;
class RtcEngine;
class SignedInSession;
class TazuClient;

// The services a screen reaches, made offline on settings of their own in
// a temporary folder: nobody signs in, nothing is sent.
class GalleryServices final {
public:
    GalleryServices();
    ~GalleryServices();

    [[nodiscard]] Providers &providers() const { return *_providers; }

private:
    QTemporaryDir _dir;
    std::unique_ptr<TazuClient> _client;
    std::unique_ptr<SignedInSession> _session;
    std::unique_ptr<RtcEngine> _rtc;
    // Before the calls, whose ring tones play through it.
    std::unique_ptr<MpvLoader> _mpv;
    std::unique_ptr<CallManager> _calls;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<Notifier> _notifier;
    std::unique_ptr<FileTransfers> _transfers;
    std::unique_ptr<AppLock> _lock;
    std::unique_ptr<Providers> _providers;
};

} // namespace tazu
