#pragma once

#include "app/account/account_context.h"
#include "app/look/theme_mode.h"
#include "app/net/api.h"
#include "app/net/frame_router.h"
#include "app/net/peer_signal.h"
#include "app/net/realtime.h"
#include "app/state/auth_status.h"
#include "app/state/client_timings.h"
#include "app/state/pending_code.h"
#include "protocol/me_dto.h"
#include "protocol/profile_style.h"
#include "util/async_mutex.h"
#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class AccountBook;
class ChatFoldersModel;
class ChatsModel;
class E2eModel;
class GroupsModel;
class MediaService;
class PictureBusy;
class Prefs;
class SecureStore;
class SessionStore;
class StickersModel;
class UpdateModel;
class UsersModel;
class VaultModel;
struct AuthResult;
struct SavedSession;

// The root of the signed-in state. It owns the settings, the saved session
// and accounts, the REST client and realtime socket of the current server,
// the signed-in user and every model, and runs restore, sign-in,
// registration, logout, account switch and server choice. Models are made
// once here and cleared in place whenever the account changes.
class TazuClient final : public QObject, public AccountContext {
    Q_OBJECT

public:
    // Installed by the call manager: ends a live call before the account changes.
    using CallReset = std::function<QCoro::Task<void>()>;

    // Opens the settings, reads the added CA, builds the client and starts
    // restoring the saved session without waiting for it.
    [[nodiscard]] static std::unique_ptr<TazuClient> start();

    // Without a secure store the desktop's keychain is used.
    TazuClient(std::unique_ptr<Prefs> prefs, std::optional<QByteArray> devCa,
               std::unique_ptr<SecureStore> secureStore = nullptr, ClientTimings timings = {});
    ~TazuClient() override;

    // --- Read by the screens and the other subsystems ---
    [[nodiscard]] Prefs &prefs() const { return *_prefs; }
    [[nodiscard]] const std::optional<QByteArray> &devCa() const { return _devCa; }
    [[nodiscard]] SessionStore &sessionStore() const { return *_sessionStore; }
    [[nodiscard]] AccountBook &accountBook() const { return *_accountBook; }
    [[nodiscard]] AuthStatus status() const { return _status; }
    [[nodiscard]] const QString &server() const override { return _server; }
    [[nodiscard]] Api &api() const override;
    [[nodiscard]] Api *currentApi() const override { return _api; }
    [[nodiscard]] Realtime *realtime() const override { return _realtime; }
    [[nodiscard]] RealtimeState connection() const;
    [[nodiscard]] const std::optional<MeDto> &me() const override { return _me; }
    [[nodiscard]] const std::optional<PendingCode> &pendingCode() const { return _pendingCode; }
    [[nodiscard]] const std::optional<QString> &pendingServer() const { return _pendingServer; }
    [[nodiscard]] const std::optional<QString> &lastError() const { return _lastError; }
    // Local time minus the server's, in milliseconds.
    [[nodiscard]] qint64 clockSkew() const { return _clockSkew; }
    // Above 0 while an account change runs.
    [[nodiscard]] int busy() const { return _busy; }
    [[nodiscard]] qint64 generation() const override { return _generation; }
    [[nodiscard]] const ClientTimings &timings() const { return _timings; }

    [[nodiscard]] UsersModel &users() const { return *_users; }
    [[nodiscard]] VaultModel &vault() const { return *_vault; }
    [[nodiscard]] E2eModel &e2e() const { return *_e2e; }
    [[nodiscard]] ChatsModel &chats() const { return *_chats; }
    [[nodiscard]] GroupsModel &groups() const { return *_groups; }
    [[nodiscard]] StickersModel &stickers() const { return *_stickers; }
    [[nodiscard]] ChatFoldersModel &folders() const { return *_folders; }
    [[nodiscard]] UpdateModel &updates() const { return *_updates; }
    [[nodiscard]] MediaService &media() const { return *_media; }
    [[nodiscard]] PictureBusy &pictureBusy() const { return *_pictureBusy; }

    [[nodiscard]] ThemeMode themeMode() const;
    void setThemeMode(ThemeMode mode);
    void setCallReset(CallReset reset) { _callReset = std::move(reset); }

    // --- Sign-in and accounts ---
    // Called once by start(); nobody waits for it.
    QCoro::Task<void> restore();
    // Gives the pending code step when the server e-mailed a code.
    QCoro::Task<std::optional<PendingCode>> login(QString server, QString username, QString password);
    QCoro::Task<void> confirmLoginCode(QString code);
    void cancelPendingCode();
    QCoro::Task<void> registerAccount(QString server, QString username, QString displayName, QString password);
    QCoro::Task<void> logout(bool remote = true);
    QCoro::Task<void> switchAccount(SavedSession session);
    // Leaves the current account signed in in the book and shows the sign-in screen.
    QCoro::Task<void> addAccount();
    QCoro::Task<void> rememberServer(QString url);

    // --- Profile ---
    QCoro::Task<void> updateProfile(std::optional<QString> displayName, std::optional<QString> bio);
    QCoro::Task<void> setProfileStyle(std::optional<ProfileStyle> style);
    // Keys avatar, avatarAnim and cover: public media ids or null.
    QCoro::Task<void> setPictures(Json pictures);
    void setMe(MeDto me) override;

    // --- Peer signals ---
    // True once the frame went to the socket; false when the peer has no
    // device to address.
    QCoro::Task<bool> sendSignal(qint64 chatId, qint64 userId, Json data, std::optional<qint64> deviceId = std::nullopt,
                                 std::optional<QString> hint = std::nullopt);

    // One decoded frame of the signed-in session's socket: the hello here,
    // every other kind through the router to the model that registered it.
    QCoro::Task<void> _onFrame(J frame, bool firstHello);

signals:
    void changed();
    // Every opened peer signal, in the order its frame arrived.
    void peerSignal(const tazu::PeerSignal &signal);

private:
    void _useServer(const QString &url, std::optional<QString> token);
    void _startRealtime(const QString &token);
    void _stopRealtime();
    void _handleFrame(const J &frame, std::shared_ptr<bool> firstHello);
    QCoro::Task<void> _runFrame(J frame, std::shared_ptr<bool> firstHello);
    // A logout no account change is running for: a refused token or a rejected socket.
    void _autoLogout();
    QCoro::Task<void> _loadAll();
    QCoro::Task<void> _runLoad(quint64 id, Completer<> done);
    QCoro::Task<void> _load();
    // After a restore or switch: a refused token removes the account.
    QCoro::Task<void> _loadSession(QString server, qint64 userId, bool fromSwitch);
    QCoro::Task<void> _finish(QString server, AuthResult result, LoginKeys keys);
    QCoro::Task<void> _logout(bool remote);
    QCoro::Task<void> _resetLocal();
    QCoro::Task<void> _callResetQuietly();
    QCoro::Task<void> _flushQuietly();
    QCoro::Task<bool> _wrapUpAccount();
    void _signIn(const SavedSession &session);
    QCoro::Task<void> _patchMe(Json changes, bool updateUsers);

    // The frames that touch more than one model.
    void _routeOwnFrames();
    QCoro::Task<void> _onHello(J frame, bool firstHello, qint64 scope);
    QCoro::Task<void> _onUserFrame(J frame);
    QCoro::Task<void> _onVaultFrame();
    void _queueSignal(const J &frame);
    QCoro::Task<void> _openSignalInTurn(qint64 chatId, qint64 from, qint64 fromDevice, QByteArray payload);
    QCoro::Task<void> _openSignal(qint64 chatId, qint64 from, qint64 fromDevice, QByteArray payload);

    std::unique_ptr<Prefs> _prefs;
    std::optional<QByteArray> _devCa;
    ClientTimings _timings;
    std::unique_ptr<SecureStore> _secureStore;
    std::unique_ptr<SessionStore> _sessionStore;
    std::unique_ptr<AccountBook> _accountBook;

    // Each model after those it reads, so it also goes before them.
    std::unique_ptr<UsersModel> _users;
    std::unique_ptr<VaultModel> _vault;
    std::unique_ptr<E2eModel> _e2e;
    std::unique_ptr<MediaService> _media;
    std::unique_ptr<StickersModel> _stickers;
    std::unique_ptr<ChatsModel> _chats;
    std::unique_ptr<GroupsModel> _groups;
    std::unique_ptr<ChatFoldersModel> _folders;
    std::unique_ptr<UpdateModel> _updates;
    std::unique_ptr<PictureBusy> _pictureBusy;
    // Filled once the models exist; they outlive it.
    FrameRouter _router;

    AuthStatus _status = AuthStatus::starting;
    QString _server;
    QPointer<Api> _api;
    QPointer<Realtime> _realtime;
    std::optional<MeDto> _me;
    std::optional<PendingCode> _pendingCode;
    QMetaObject::Connection _unauthorized;
    QMetaObject::Connection _frames;
    QMetaObject::Connection _realtimeState;
    int _busy = 0;
    qint64 _generation = 0;
    std::optional<QString> _pendingServer;
    std::optional<QString> _lastError;
    // Incoming signals are opened strictly one after another.
    std::shared_ptr<AsyncMutex> _signalChain = std::make_shared<AsyncMutex>();
    CallReset _callReset;
    qint64 _clockSkew = 0;

    struct Loading {
        quint64 id = 0;
        Completer<> done;
    };
    std::optional<Loading> _loading;
    quint64 _loads = 0;
};

} // namespace tazu
