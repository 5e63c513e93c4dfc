/*
 * Moves the client between signed-out and signed-in and keeps one account's state apart from the
 * next. Restore and account switch go through _signIn, while login, code confirmation and
 * registration end in _finish; both paths set the vault key and status, open the socket and then
 * run the shared load. Leaving an account stops the socket first, then changes the stored session,
 * then empties the models through _resetLocal. That reset raises _generation, and coroutines that
 * waited compare it with the value they started with, so late answers for an old account are
 * dropped. _busy counts running account changes and holds back automatic logouts meanwhile.
 */
#include "app/state/tazu_client.h"

#include "app/app_config.h"
#include "app/data/account_book.h"
#include "app/data/keychain_store.h"
#include "app/data/saved_session.h"
#include "app/data/session_store.h"
#include "app/media/media_service.h"
#include "app/net/api.h"
#include "app/net/net_error.h"
#include "app/prefs.h"
#include "app/state/chat_folders_model.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/picture_busy.h"
#include "app/state/stickers_model.h"
#include "app/state/users_model.h"
#include "app/state/vault_model.h"
#include "app/update/update_model.h"
#include "crypto/account_vault.h"
#include "crypto/bytes.h"
#include "protocol/api_error.h"
#include "protocol/auth_requests.h"
#include "protocol/auth_result.h"
#include "protocol/rules.h"
#include "util/detached.h"
#include "util/with_timeout.h"

namespace tazu {

namespace {


// Status 0 keeps this apart from an HTTP refusal: code that looks for 401 does not take a
// malformed answer for a rejected token.
ApiError badResponse() {
    return ApiError(0, QStringLiteral("bad_response"), QStringLiteral("Сервер прислал непонятный ответ"));
}

DeviceInfo thisDevice() {
    return DeviceInfo{QStringLiteral("Linux"), QStringLiteral("linux")};
}

// Stands in for the signed-in user until the server tells who it is.
MeDto placeholderMe(const SavedSession &session) {
    // The id must be the real one from the saved session, as switchAccount and _logout identify
    // the current account by it before /api/me has answered.
    MeDto me;
    me.user.id = session.userId;
    me.user.username = session.username;
    me.user.displayName = session.username;
    return me;
}

// The history flush as a task with a value, as the time limit needs one.
QCoro::Task<bool> flushed(E2eModel &e2e) {
    co_await e2e.flushHistory();
    co_return true;
}

// Marks an account change in progress for as long as it lives.
class BusyScope final {
public:
    // A counter and not a flag, because account changes nest: a logout that moves on to another
    // account goes 0, 1, 2 inside switchAccount, then back to 1 and 0. A flag would be cleared by
    // the inner scope while the outer one still runs.
    BusyScope(TazuClient *client, int &busy) : _client(client), _busy(busy) { ++_busy; }
    ~BusyScope() {
        // The scope lives in a coroutine that can outlast the client. _busy is a reference into
        // that client, so it is touched only while the pointer still holds.
        if (_client) {
            --_busy;
        }
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    QPointer<TazuClient> _client;
    int &_busy;
};

} // namespace

std::unique_ptr<TazuClient> TazuClient::start() {
    auto client = std::make_unique<TazuClient>(Prefs::open(), AppConfig::loadDevCa());
    // The client may be returned while its status is still starting; changed() tells when restore
    // has settled on signed in or signed out.
    startDetached(client->restore(), QStringLiteral("вход"));
    return client;
}

TazuClient::TazuClient(std::unique_ptr<Prefs> prefs, std::optional<QByteArray> devCa,
                       std::unique_ptr<SecureStore> secureStore, ClientTimings timings)
    : _prefs(std::move(prefs)), _devCa(std::move(devCa)), _timings(timings),
      _secureStore(secureStore ? std::move(secureStore) : std::make_unique<KeychainStore>()),
      _sessionStore(std::make_unique<SessionStore>(*_secureStore)),
      _accountBook(std::make_unique<AccountBook>(*_secureStore, *_prefs)) {
    // The server from the settings is only a starting value: _signIn replaces it with the saved
    // session's own server.
    _server = _prefs->server();
    _users = std::make_unique<UsersModel>(*this);
    _vault = std::make_unique<VaultModel>(*this);
    _e2e = std::make_unique<E2eModel>(*this, *_vault, *_prefs, _timings);
    _media = std::make_unique<MediaService>(*this, *_prefs);
    _stickers = std::make_unique<StickersModel>(*this, *_vault, *_media);
    _chats = std::make_unique<ChatsModel>(*this, ChatsModel::Needs{*_prefs, *_users, *_e2e, *_media, *_stickers}, _timings);
    _groups = std::make_unique<GroupsModel>(*this, *_chats, *_users, *_e2e);
    // Passes on chats learned after the load; those the load brought are handed to the groups by
    // the loop in _load.
    connect(_chats.get(), &ChatsModel::chatLearned, _groups.get(), &GroupsModel::onChat);
    _folders = std::make_unique<ChatFoldersModel>(*this, *_vault);
    // The server is given as a function, so the update model reads the current _server at each
    // call and not the one known at construction.
    _updates = std::make_unique<UpdateModel>(
        UpdateSource{*_prefs, _devCa, _timings.net, [this] { return _server; }}, _timings.update);
    _pictureBusy = std::make_unique<PictureBusy>(_timings.pictureMessage);
    // Handlers are registered last because they use the models, all of which must exist by then.
    _routeOwnFrames();
    _users->routeFrames(_router);
    _media->routeFrames(_router);
    _stickers->routeFrames(_router);
    _chats->routeFrames(_router);
    _groups->routeFrames(_router);
    _folders->routeFrames(_router);
    _updates->routeFrames(_router);
}

TazuClient::~TazuClient() {
    // The socket and the REST client are cut off here, while the models still exist, since the
    // handlers connected to them use those members.
    _stopRealtime();
    QObject::disconnect(_unauthorized);
    if (_api) {
        _api->close();
    }
}

// Throws until _useServer has run for the first time, so callers get an error to show instead of a
// null pointer. Code that can do without a client uses currentApi().
Api &TazuClient::api() const {
    if (!_api) {
        throw noServerError();
    }
    return *_api;
}

RealtimeState TazuClient::connection() const {
    return _realtime ? _realtime->state() : RealtimeState::offline;
}

ThemeMode TazuClient::themeMode() const {
    const QString mode = _prefs->themeMode();
    if (mode == QLatin1String("light")) {
        return ThemeMode::light;
    }
    if (mode == QLatin1String("dark")) {
        return ThemeMode::dark;
    }
    // Any other stored text, including an empty one, counts as the system theme.
    return ThemeMode::system;
}

void TazuClient::setThemeMode(ThemeMode mode) {
    _prefs->setThemeMode(mode == ThemeMode::light  ? QStringLiteral("light")
                         : mode == ThemeMode::dark ? QStringLiteral("dark")
                                                   : QStringLiteral("system"));
    emit changed();
}

// --- Server, socket and loading ---

void TazuClient::_useServer(const QString &url, std::optional<QString> token) {
    // Dropped before every reconnect below; when the same Api is kept, a second connection would
    // otherwise report one refused token twice.
    QObject::disconnect(_unauthorized);
    const QUrl base(url);
    // The Api is replaced only when the base address differs. On the same server it stays and just
    // gets the new token, or none during a sign-in.
    if (!_api || _api->base() != base) {
        if (_api) {
            _api->close();
            // Deleted from the event loop, so code of the old client that is still on the stack
            // can return first.
            _api->deleteLater();
        }
        _api = new Api(base, _devCa, _timings.net, this);
    }
    _api->setToken(std::move(token));
    _unauthorized = connect(_api, &Api::unauthorized, this, &TazuClient::_autoLogout);
}

void TazuClient::_autoLogout() {
    // An account change already under way decides what becomes of the session, and a refusal
    // during it is often a result of the change itself.
    if (_busy >= 1) {
        return;
    }
    // Queued: the refusal is reported from inside the request that got it,
    // which must finish before the session it belongs to is torn down.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because an account change may have begun between the queuing and this
            // call.
            if (_busy < 1) {
                startDetached(_logout(false), QStringLiteral("выход"));
            }
        },
        Qt::QueuedConnection);
}

// Needs _useServer to have run, since the socket address comes from api(). Handlers are connected
// before start(), so no early frame or state change is missed.
void TazuClient::_startRealtime(const QString &token) {
    _stopRealtime();
    Api &server = api();
    auto *socket = new Realtime(token, _devCa, server.wsUri(), false, _timings.net, this);
    socket->setOnAuthRejected([this] { _autoLogout(); });
    _realtime = socket;
    // One flag per socket, shared by all its frames: it turns false after the first hello was
    // handled, so later hellos on this socket count as reconnects. A new socket starts with a
    // fresh flag.
    auto firstHello = std::make_shared<bool>(true);
    _frames = connect(socket, &Realtime::frames, this,
                      [this, firstHello](const J &frame) { _handleFrame(frame, firstHello); });
    _realtimeState = connect(socket, &Realtime::stateChanged, this, [this](RealtimeState state) {
        _users->setPresenceLive(state == RealtimeState::online);
        emit changed();
    });
    socket->start();
}

void TazuClient::_stopRealtime() {
    QObject::disconnect(_frames);
    QObject::disconnect(_realtimeState);
    if (Realtime *socket = _realtime) {
        // Cleared before the socket is retired, so anything that runs from there finds no current
        // socket. The emptied callback keeps a late rejection of the old token from logging out
        // the next account.
        _realtime = nullptr;
        socket->setOnAuthRejected({});
        socket->retire();
    }
}

// Loads the whole account, with at most one registered load at a time: a caller that comes while
// one runs waits for it and gets the same outcome, including its exception. After a sign-in, the
// direct call and the first hello can meet here this way.
QCoro::Task<void> TazuClient::_loadAll() {
    if (_loading) {
        // Copied because _runLoad or _resetLocal may empty _loading while this waits.
        const Completer<> running = _loading->done;
        co_await running;
        co_return;
    }
    Completer<> done;
    const quint64 id = ++_loads;
    _loading = Loading{id, done};
    // Not awaited directly: the outcome reaches every waiter through done.
    _runLoad(id, done);
    co_await done;
}

QCoro::Task<void> TazuClient::_runLoad(quint64 id, Completer<> done) {
    QPointer<TazuClient> self(this);
    std::exception_ptr failure;
    try {
        co_await _load();
    } catch (...) {
        failure = std::current_exception();
    }
    // The id keeps a finished load from clearing its successor: if load 1 ends while _loading
    // holds load 2, the entry stays. It is cleared before done fires, so a waiter that calls
    // _loadAll again gets a new load and not the finished one.
    if (self && _loading && _loading->id == id) {
        _loading.reset();
    }
    if (failure) {
        done.fail(failure);
    } else {
        done.complete();
    }
}

// Loads in a fixed order, each step awaited before the next: the user, the vault, the encryption
// engine, the chats. If the account changes in between, it returns without an error, so a caller
// that sees no failure must still compare _generation before acting on the result.
QCoro::Task<void> TazuClient::_load() {
    QPointer<TazuClient> self(this);
    const qint64 scope = _generation;
    // self is tested first, as _generation belongs to the client and may be read only while that
    // exists.
    const auto current = [&self, scope, this] { return self && _generation == scope; };
    const MeDto me = MeDto::fromJson(co_await api().get(QStringLiteral("/api/me")));
    if (!current()) {
        co_return;
    }
    _me = me;
    _users->onUser(me.user);
    co_await _vault->load();
    if (!current()) {
        co_return;
    }
    co_await _e2e->start();
    if (!current()) {
        co_return;
    }
    co_await _chats->load();
    if (!current()) {
        co_return;
    }
    // Stickers and folders load on their own: neither their delay nor their failure holds up or
    // fails the account load.
    startDetached(_stickers->load(), QStringLiteral("мои стикеры"));
    startDetached(_folders->load(), QStringLiteral("папки чатов"));
    for (const ChatDto &chat : _chats->chats()) {
        _groups->onChat(chat);
    }
    _lastError.reset();
    emit changed();
}

// --- Restore, sign-in and registration ---

void TazuClient::_signIn(const SavedSession &session) {
    _server = session.server;
    _useServer(session.server, session.token);
    _vault->setKey(session.vaultKey);
    _me = placeholderMe(session);
    _status = AuthStatus::loggedIn;
    emit changed();
    _startRealtime(session.token);
}

QCoro::Task<void> TazuClient::restore() {
    QPointer<TazuClient> self(this);
    const std::optional<SavedSession> saved = co_await _sessionStore->load();
    if (!self) {
        co_return;
    }
    if (!saved) {
        _status = AuthStatus::loggedOut;
        emit changed();
        co_return;
    }
    co_await _accountBook->upsert(*saved);
    co_await _accountBook->rememberServer(saved->server);
    if (!self) {
        co_return;
    }
    _signIn(*saved);
    co_await _loadSession(saved->server, saved->userId, false);
}

// The first load of a restored or switched-to session.
QCoro::Task<void> TazuClient::_loadSession(QString server, qint64 userId, bool fromSwitch) {
    QPointer<TazuClient> self(this);
    // Taken before the wait, to tell afterwards whether the account that failed is still the
    // current one.
    const qint64 scope = _generation;
    std::optional<ApiError> failure;
    try {
        co_await _loadAll();
    } catch (const ApiError &error) {
        failure = error;
    }
    if (!self || !failure) {
        co_return;
    }
    if (failure->status() == 401) {
        // The token or the saved vault key no longer fits: this account is
        // gone from the book whoever handles the logout.
        co_await _accountBook->remove(server, userId);
        if (!self) {
            co_return;
        }
        // A logout already running, or an account that came after, owns the
        // local state now.
        if (_generation == scope && (fromSwitch || _busy < 1)) {
            co_await _logout(false);
        }
        co_return;
    }
    if (_generation == scope) {
        _lastError = failure->message();
        emit changed();
    }
}

// Asks the server for the salt and rounds, derives the keys from the password and sends only the
// authentication key, not the password or the vault key. An empty result means the sign-in is
// complete; otherwise confirmLoginCode must follow.
QCoro::Task<std::optional<PendingCode>> TazuClient::login(QString server, QString username, QString password) {
    const QString url = AppConfig::normalizeServer(server);
    _useServer(url, std::nullopt);
    _server = url;
    // The same normalized name goes into the prelogin query and the login request, so the salt
    // belongs to the account that is signed in.
    const QString name = Rules::normalizeUsername(username);
    const Api::Query query{{QStringLiteral("username"), name}};
    const PreloginDto prelogin = PreloginDto::fromJson(co_await api().get(QStringLiteral("/api/auth/prelogin"), query));
    // A server asking for too few rounds would get a cheaply crackable key.
    LoginKeys::checkServerParams(prelogin.salt, prelogin.iterations);
    const LoginKeys keys = co_await LoginKeys::derive(password, prelogin.salt, prelogin.iterations);
    Json body = LoginRequest{name, keys.authKey(), thisDevice()}.toJson();
    const AuthResult result = AuthResult::fromJson(co_await api().post(QStringLiteral("/api/auth/login"), std::move(body)));
    if (!result.codeRequired) {
        co_await _finish(url, result, keys);
        co_return std::nullopt;
    }
    if (!result.challengeId) {
        throw badResponse();
    }
    // The keys are kept with the challenge, so the code step needs neither the password nor a
    // second derivation.
    _pendingCode = PendingCode{url, *result.challengeId, result.emailHint.value_or(QString()), keys};
    emit changed();
    // A copy: QCoro moves from an lvalue given to co_return.
    co_return std::optional<PendingCode>(_pendingCode);
}

QCoro::Task<void> TazuClient::confirmLoginCode(QString code) {
    if (!_pendingCode) {
        co_return;
    }
    // Copied because cancelPendingCode or _resetLocal may empty the member during the request. The
    // member is cleared only after an answer was read, so after a refused code the step is still
    // there for another try.
    const PendingCode pending = *_pendingCode;
    Json body = CodeRequest{pending.challengeId, code}.toJson();
    const AuthResult result =
        AuthResult::fromJson(co_await api().post(QStringLiteral("/api/auth/login/confirm"), std::move(body)));
    _pendingCode.reset();
    co_await _finish(pending.server, result, pending.keys);
}

void TazuClient::cancelPendingCode() {
    _pendingCode.reset();
    emit changed();
}

QCoro::Task<void> TazuClient::registerAccount(QString server, QString username, QString displayName,
                                              QString password) {
    const QString url = AppConfig::normalizeServer(server);
    _useServer(url, std::nullopt);
    _server = url;
    const QByteArray salt = randomBytes(LoginKeys::registrationSaltSize);
    // The salt and round count used here must be the ones sent in the request below: a later login
    // gets them from the server and has to derive the same keys.
    const LoginKeys keys = co_await LoginKeys::derive(password, salt, _timings.registrationIterations);
    // The vault is created on this device and leaves it only sealed with the vault key; besides
    // that, the request carries just the public half of the identity.
    const AccountVault vault = AccountVault::generate();
    const RegisterRequest request{
        .username = Rules::normalizeUsername(username),
        .displayName = displayName.trimmed(),
        .kdfSalt = salt,
        .kdfIterations = _timings.registrationIterations,
        .authKey = keys.authKey(),
        .vault = vault.seal(keys.vaultKey()),
        .identity = vault.identity().publicIdentity().bytes(),
        .device = thisDevice(),
    };
    Json body = request.toJson();
    const AuthResult result = AuthResult::fromJson(co_await api().post(QStringLiteral("/api/auth/register"), std::move(body)));
    co_await _finish(url, result, keys);
}

// The common end of login, code confirmation and registration. The session is stored before the
// visible state changes. If the final load fails, the exception reaches the caller although the
// session is already saved and the status is loggedIn.
QCoro::Task<void> TazuClient::_finish(QString server, AuthResult result, LoginKeys keys) {
    // Checked before anything is stored, so an incomplete answer leaves the saved session and the
    // account book as they were.
    if (!result.token || !result.me) {
        throw badResponse();
    }
    QPointer<TazuClient> self(this);
    api().setToken(*result.token);
    const SavedSession session{server, *result.token, result.me->user.id, result.me->user.username, keys.vaultKey()};
    co_await _sessionStore->save(session);
    co_await _accountBook->upsert(session);
    co_await _accountBook->rememberServer(server);
    if (!self) {
        co_return;
    }
    _pendingServer.reset();
    _prefs->setServer(server);
    _prefs->setLastUsername(session.username);
    _server = server;
    _me = *result.me;
    _vault->setKey(keys.vaultKey());
    _status = AuthStatus::loggedIn;
    emit changed();
    _startRealtime(*result.token);
    co_await _loadAll();
}

// --- Logout and account changes ---

QCoro::Task<void> TazuClient::_callResetQuietly() {
    if (!_callReset) {
        co_return;
    }
    try {
        co_await _callReset();
    } catch (...) {
        // A call that does not end cleanly must not keep the account.
    }
}

// The outcome is dropped, so an account change goes on whether the history was written, failed or
// ran out of time.
QCoro::Task<void> TazuClient::_flushQuietly() {
    try {
        (void)co_await firstOfWithTimeout(flushed(*_e2e), _timings.accountChangeFlush);
    } catch (...) {
        // History that did not go up stays queued in the device state.
    }
}

QCoro::Task<void> TazuClient::logout(bool remote) {
    co_await _logout(remote);
}

// With remote set, the server is told, the account leaves the book and the next one in it is
// opened. Without it, only the local session ends: the book is not touched and the status goes to
// loggedOut.
QCoro::Task<void> TazuClient::_logout(bool remote) {
    QPointer<TazuClient> self(this);
    // The server and user id are noted now, because _resetLocal empties _me before the account is
    // removed from the book.
    const QString server = _server;
    const std::optional<qint64> userId = _me ? std::optional<qint64>(_me->user.id) : std::nullopt;
    const BusyScope busy(this, _busy);
    co_await _callResetQuietly();
    if (!self) {
        co_return;
    }
    if (remote) {
        co_await _flushQuietly();
        if (self && _realtime) {
            // The call's hang-up goes before the logout that ends the socket.
            _realtime->flush();
        }
        if (self && _api) {
            try {
                (void)co_await _api->post(QStringLiteral("/api/auth/logout"));
            } catch (...) {
                // The session ends here whatever the server says.
            }
        }
        if (!self) {
            co_return;
        }
    }
    // Comes after the server's logout request, which still needs the token that _resetLocal takes
    // from the Api.
    _stopRealtime();
    co_await _sessionStore->clear();
    co_await _resetLocal();
    if (!self) {
        co_return;
    }
    if (remote && userId) {
        co_await _accountBook->remove(server, *userId);
        const QList<SavedSession> accounts = co_await _accountBook->list();
        if (!self) {
            co_return;
        }
        const QString normalized = AppConfig::normalizeServer(server);
        for (const SavedSession &account : accounts) {
            // Only the first other account is tried: with A leaving and B and C in the book, B is
            // opened, and C is not tried even if B fails.
            if (account.sameAccount(normalized, *userId)) {
                continue;
            }
            bool switched = false;
            try {
                co_await switchAccount(account);
                switched = true;
            } catch (...) {
            }
            if (self && !switched && _status != AuthStatus::loggedIn) {
                _status = AuthStatus::loggedOut;
                emit changed();
            }
            co_return;
        }
    }
    _status = AuthStatus::loggedOut;
    emit changed();
}

// Ends a call and writes the engine's pending work before the current
// account's state goes; false when the client went away meanwhile.
QCoro::Task<bool> TazuClient::_wrapUpAccount() {
    QPointer<TazuClient> self(this);
    co_await _callResetQuietly();
    if (!self) {
        co_return false;
    }
    co_await _flushQuietly();
    co_return !self.isNull();
}

QCoro::Task<void> TazuClient::switchAccount(SavedSession session) {
    session.server = AppConfig::normalizeServer(session.server);
    // Both the id and the server must match, as user 5 on one server is not user 5 on another.
    // Both addresses are normalized, so two spellings of one server do not cause a needless
    // switch.
    if (_status == AuthStatus::loggedIn && _me && _me->user.id == session.userId &&
        AppConfig::normalizeServer(_server) == session.server) {
        co_return;
    }
    QPointer<TazuClient> self(this);
    const BusyScope busy(this, _busy);
    if (!co_await _wrapUpAccount()) {
        co_return;
    }
    // The old socket stops before the session and models change, so its frames cannot reach the
    // next account's state.
    _stopRealtime();
    // Stored before the local reset, so a restart from here on restores the account being switched
    // to.
    co_await _sessionStore->save(session);
    co_await _accountBook->upsert(session);
    co_await _resetLocal();
    if (!self) {
        co_return;
    }
    _prefs->setServer(session.server);
    _prefs->setLastUsername(session.username);
    _signIn(session);
    co_await _loadSession(session.server, session.userId, true);
}

QCoro::Task<void> TazuClient::addAccount() {
    QPointer<TazuClient> self(this);
    // Noted at the start because _resetLocal clears _pendingServer. Signed in on A with B chosen
    // through rememberServer, this ends signed out with _server set to B.
    const std::optional<QString> chosen = _pendingServer;
    const BusyScope busy(this, _busy);
    if (!co_await _wrapUpAccount()) {
        co_return;
    }
    _stopRealtime();
    // Only the current session is forgotten; the account stays in the book, and the next start
    // finds nothing to restore.
    co_await _sessionStore->clear();
    co_await _resetLocal();
    if (!self) {
        co_return;
    }
    if (chosen) {
        _server = *chosen;
    }
    _status = AuthStatus::loggedOut;
    emit changed();
}

QCoro::Task<void> TazuClient::rememberServer(QString url) {
    QPointer<TazuClient> self(this);
    const QString normalized = AppConfig::normalizeServer(url);
    co_await _accountBook->rememberServer(normalized);
    if (!self) {
        co_return;
    }
    // Stored even while another server is in use; a restored session still brings its own server,
    // so the setting does not move it.
    _prefs->setServer(normalized);
    if (_status == AuthStatus::loggedIn && AppConfig::normalizeServer(_server) != normalized) {
        // The signed-in session stays on its server until an account is added.
        _pendingServer = normalized;
    } else {
        _server = normalized;
        _pendingServer.reset();
    }
    emit changed();
}

// Empties everything that belongs to the account but keeps _server and the model objects. It does
// not emit changed(): the callers set the new status or session first and then announce both
// together.
QCoro::Task<void> TazuClient::_resetLocal() {
    // Taken out of _loading first, so a later _loadAll starts a load of its own instead of joining
    // the old account's.
    std::optional<Loading> taken = std::exchange(_loading, std::nullopt);
    // Raised before the wait below: the old load sees the new number at its next check and stops
    // early. The wait then makes sure that it cannot refill models after they are cleared.
    ++_generation;
    if (taken) {
        QPointer<TazuClient> self(this);
        try {
            co_await taken->done;
        } catch (...) {
            // It belonged to the account that is leaving.
        }
        if (!self) {
            co_return;
        }
    }
    _pendingServer.reset();
    _pendingCode.reset();
    _lastError.reset();
    _clockSkew = 0;
    if (_api) {
        _api->setToken(std::nullopt);
    }
    _me.reset();
    _e2e->clear();
    _vault->clear();
    _stickers->clear();
    _folders->clear();
    _chats->clear();
    _groups->clear();
    _users->clear();
    _media->clear();
}

// --- Profile ---

QCoro::Task<void> TazuClient::_patchMe(Json changes, bool updateUsers) {
    QPointer<TazuClient> self(this);
    const qint64 scope = _generation;
    const MeDto me = MeDto::fromJson(co_await api().patch(QStringLiteral("/api/me"), std::move(changes)));
    if (!self || _generation != scope) {
        co_return;
    }
    _me = me;
    if (updateUsers) {
        _users->onUser(me.user);
    }
    emit changed();
}

QCoro::Task<void> TazuClient::updateProfile(std::optional<QString> displayName, std::optional<QString> bio) {
    // Only the fields given are sent, so an absent one stays out of the patch, while an empty
    // string is sent as a value.
    Json changes = Json::object();
    if (displayName) {
        changes["displayName"] = displayName->toStdString();
    }
    if (bio) {
        changes["bio"] = bio->toStdString();
    }
    co_await _patchMe(std::move(changes), false);
}

QCoro::Task<void> TazuClient::setProfileStyle(std::optional<ProfileStyle> style) {
    Json changes = Json::object();
    // No style is sent as an explicit null, unlike the absent fields in updateProfile, which are
    // left out.
    changes["style"] = style ? style->toJson() : Json();
    co_await _patchMe(std::move(changes), true);
}

QCoro::Task<void> TazuClient::setPictures(Json pictures) {
    co_await _patchMe(std::move(pictures), true);
}

void TazuClient::setMe(MeDto me) {
    _me = std::move(me);
    emit changed();
}

} // namespace tazu
