/*
 * Brings the program up in stages as coroutines. The player library is tried first, then the
 * single-copy guard decides: either the services and the main window are built at once, or a
 * screen offers to take over and the same building starts from its signal. The services hold
 * references to one another, so they are created in order of need, the client first. The StartUp
 * object owns them and has to outlive the event loop's work.
 */
#include "app/ui/root/start_up.h"

#include "app/app_lifecycle.h"
#include "app/calls/call_manager.h"
#include "app/calls/call_wiring.h"
#include "app/sound/tone_player.h"
#include "app/lock/app_lock.h"
#include "app/lock/biometric_adapter.h"
#include "app/media/mpv_loader.h"
#include "app/net/tab_guard.h"
#include "app/notify/notifier.h"
#include "app/notify/notify_native.h"
#include "app/p2p/file_transfers.h"
#include "app/rtc/call_device_access.h"
#include "app/rtc/rtc_engine.h"
#include "app/state/signed_in_session.h"
#include "app/state/tazu_client.h"
#include "app/ui/nav/providers.h"
#include "app/ui/p2p/pick_share.h"
#include "app/ui/root/desktop_appearance_effects.h"
#include "app/ui/root/other_tab_app.h"
#include "app/ui/root/qt_russian.h"
#include "app/ui/root/screen_fit.h"
#include "app/ui/root/tazu_app.h"
#include "app/ui/shell/desktop_shell.h"
#include "app/ui/widgets/emoji/emoji_drawability.h"
#include "app/ui/widgets/emoji/emoji_picker_config.h"
#include "app/update/update_model.h"
#include "util/detached.h"
#include "util/error.h"

#include <QCoreApplication>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace tazu {

namespace {

// Russian is the language of every screen, also of the toolkit's own controls.
void loadRussian() {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // Set before any widget exists, so those created later start with Russian formats.
    QLocale::setDefault(russian);
    loadQtRussian(*QCoreApplication::instance());
}

// Once the window shows and its first work is done, the emoji font check
// of a first run starts, so the first picker opens full.
constexpr std::chrono::milliseconds kEmojiCheckAfterShow{1500};

// exit() only asks the event loop to end and returns, so the caller has to stop by itself.
void fail(const QString &message) {
    std::fprintf(stderr, "запуск: %s\n", qUtf8Printable(message));
    QCoreApplication::exit(1);
}

} // namespace

StartUp::StartUp() : _mpv(std::make_unique<MpvLoader>()) {}

StartUp::~StartUp() = default;

QCoro::Task<void> StartUp::run() {
    // Loading is tried early just to report a failure; start-up goes on without a player.
    try {
        (void)_mpv->api();
    } catch (const TazuError &error) {
        std::fprintf(stderr, "проигрыватель недоступен: %s\n", qUtf8Printable(error.message()));
    }
    loadRussian();
    _guard = std::make_unique<TabGuard>(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Through the shell: a plain quit asks the window to close, which the tray setting turns down.
    connect(_guard.get(), &TabGuard::quitRequested, qApp, &DesktopShell::quit);
    // False means another copy holds the guard. This coroutine then ends, and _afterGuard() runs
    // later if the takeover succeeds.
    if (!co_await _guard->acquire()) {
        _showOtherTab();
        co_return;
    }
    co_await _afterGuard();
}

void StartUp::_showOtherTab() {
    _otherTab = std::make_unique<OtherTabApp>(*_guard);
    connect(_otherTab.get(), &OtherTabApp::acquired, this, [this] {
        // The signal comes from the screen's own coroutine, so deleting it at once would destroy
        // the object while it is still emitting. Ownership is released first, and the event loop
        // deletes it afterwards.
        _otherTab.release()->deleteLater();
        startDetached(_afterGuard(), QStringLiteral("запуск"));
    });
    _otherTab->resize(TazuApp::initialSize(_otherTab->screen()->availableGeometry().size()));
    // The window is the fitter's parent and deletes it. It is installed before show() so as not to
    // miss the events that bring the frame.
    new ScreenFit(*_otherTab);
    _otherTab->show();
}

QCoro::Task<void> StartUp::_afterGuard() {
    // A failure while the services are built is printed and ends the program with code 1, before
    // any main window is made.
    try {
        _client = TazuClient::start();
        _rtc = std::make_unique<RtcEngine>();
        _calls = std::make_unique<CallManager>(callClientOf(*_client), *_rtc, createTonePlayer(*_mpv));
        _session = std::make_unique<SignedInSession>(*_client);
        // Needs the client's preferences, and is awaited before the window control is taken from
        // the shell below.
        co_await DesktopShell::init(_client->prefs());
        _lifecycle = std::make_unique<AppLifecycle>();
        // The lambda below captures the loader itself through this reference, not the coroutine's
        // frame, so it still works after this coroutine has ended as long as _mpv lives.
        MpvLoader &mpv = *_mpv;
        WindowControl &window = DesktopShell::windowControl();
        _notifier = std::make_unique<Notifier>(
            Notifier::Needs{*_session, *_client, _client->prefs(), _client->chats(), _client->users(),
                            _client->updates()},
            *_calls, createNotifyPlatform(window), window, *_lifecycle, [&mpv] { return createTonePlayer(mpv); });
        // Neither start is awaited, so the window need not wait for notifications or the update
        // check to finish.
        startDetached(_notifier->start(), QStringLiteral("уведомления"));
        startDetached(_client->updates().start(), QStringLiteral("проверка обновления"));
        TransferOptions transferOptions;
        transferOptions.pickShare = [] { return pickShare(nullptr); };
        _transfers = std::make_unique<FileTransfers>(
            FileTransfers::Needs{*_session, *_client, _client->prefs(), _client->media(), _client->e2e(),
                                 _client->chats(), _client->users()},
            *_rtc, std::move(transferOptions));
        _lock = std::make_unique<AppLock>(_client->prefs(), *_lifecycle, AppLock::wallClock, createBiometricAdapter());
    } catch (const TazuError &error) {
        fail(error.message());
        co_return;
    } catch (const std::exception &error) {
        fail(QString::fromUtf8(error.what()));
        co_return;
    }
    // Gathers references to the services above for the interface, so they must outlive it; the two
    // adapters are handed over with their ownership.
    _providers = std::make_unique<Providers>(*_calls, *_client, *_transfers, *_lock, *_notifier, *_mpv,
                                             std::make_unique<DesktopAppearanceEffects>(),
                                             std::make_unique<RtcDeviceAccess>(*_rtc));
    _app = std::make_unique<TazuApp>(*_providers);
    DesktopShell::watch(*_app);
    new ScreenFit(*_app);
    _app->show();
    // With the window as context, the timer's call is dropped if the window is gone before the 1.5
    // seconds are up.
    QTimer::singleShot(kEmojiCheckAfterShow, _app.get(), [] { (void)EmojiDrawability::of(EmojiPickerConfig().family); });
}

} // namespace tazu
