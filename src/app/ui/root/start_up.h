#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace tazu {

class AppLifecycle;
class AppLock;
class CallManager;
class FileTransfers;
class MpvLoader;
class Notifier;
class OtherTabApp;
class Providers;
class RtcEngine;
class SignedInSession;
class TabGuard;
class TazuApp;
class TazuClient;

// The program's start, step by step in a fixed order, and the owner of
// everything it makes, which lives until the process ends.
class StartUp final : public QObject {
    Q_OBJECT

public:
    StartUp();
    ~StartUp() override;

    // Runs every step; a failure after the single-instance guard is printed
    // and ends the program.
    QCoro::Task<void> run();

private:
    QCoro::Task<void> _afterGuard();
    void _showOtherTab();

    std::unique_ptr<MpvLoader> _mpv;
    std::unique_ptr<TabGuard> _guard;
    std::unique_ptr<OtherTabApp> _otherTab;
    std::unique_ptr<TazuClient> _client;
    std::unique_ptr<SignedInSession> _session;
    std::unique_ptr<RtcEngine> _rtc;
    std::unique_ptr<CallManager> _calls;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<Notifier> _notifier;
    std::unique_ptr<FileTransfers> _transfers;
    std::unique_ptr<AppLock> _lock;
    std::unique_ptr<Providers> _providers;
    std::unique_ptr<TazuApp> _app;
};

} // namespace tazu
