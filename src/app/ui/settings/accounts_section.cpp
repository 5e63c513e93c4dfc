/*
 * Shows the saved accounts and the known servers as rows and runs the actions behind them. _reload
 * reads both lists from the account book and hands them to _rebuild, which replaces every row.
 * Clicks on the rows pass through _act and _guarded, which hold the busy flag while the action
 * works on the client; the client's change signal then starts another reload. The section may be
 * destroyed while a coroutine waits, so the coroutines keep guarded pointers and a direct
 * reference to the client.
 */
#include "app/ui/settings/accounts_section.h"

#include "app/app_config.h"
#include "app/data/account_book.h"
#include "app/state/account_sessions.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/settings/settings_rows.h"
#include "app/ui/widgets/section_header.h"
#include "app/ui/widgets/settings_dialogs.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace tazu {

namespace {

constexpr int kProgressHeight = 2;

const QString kRemoveTooltip = QStringLiteral("Убрать аккаунт");
const QString kAdd = QStringLiteral("Добавить аккаунт");
const QString kAddSubtitle = QStringLiteral("Войти в другой, не выходя из этого на сервере");
const QString kLogout = QStringLiteral("Выйти");
const QString kLogoutSubtitle = QStringLiteral("Закрыть сессию этого аккаунта на сервере");
const QString kServers = QStringLiteral("Серверы");
const QString kNoServers = QStringLiteral("Пока нет");
const QString kNoServersSubtitle = QStringLiteral("Появятся после входа или выбора сервера");
const QString kLogoutTitle = QStringLiteral("Выйти из аккаунта?");
const QString kLogoutText =
    QStringLiteral("Сессия на сервере закроется. Если на устройстве есть другой аккаунт, откроется он.");
const QString kForgetTitle = QStringLiteral("Убрать аккаунт?");
const QString kForgetText = QStringLiteral(" выйдет на своём сервере и пропадёт из списка на этом устройстве.");
const QString kForget = QStringLiteral("Убрать");
const QString kSwitchFailed = QStringLiteral("Не удалось переключить аккаунт");
const QString kAddFailed = QStringLiteral("Не удалось добавить аккаунт");
const QString kLogoutFailed = QStringLiteral("Не удалось выйти");
const QString kForgotten = QStringLiteral("Аккаунт убран с устройства. Сессия на сервере может дожить до срока.");
const QString kServerFailed = QStringLiteral("Не удалось открыть сервер");

} // namespace

AccountsSection::AccountsSection(TazuClient &client, QWidget *leading, QWidget *parent)
    : QWidget(parent), _client(client), _rows(new QVBoxLayout), _progress(new LinearProgress) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(leading);
    _progress->setValue(std::nullopt);
    _progress->setFixedHeight(kProgressHeight);
    _progress->hide();
    column->addWidget(_progress);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    column->addLayout(_rows);
    // Needed before any data is in: _setBusy uses _add without a null check, and _rebuild is what
    // makes that row.
    _rebuild();
    connect(&client, &TazuClient::changed, this, [this] { startDetached(_reload(), QStringLiteral("аккаунты")); });
    startDetached(_reload(), QStringLiteral("аккаунты"));
}

// A user id counts only together with its server, since two servers may give out the same number.
// Both addresses are normalized so that different spellings of one server match. A true result
// also means that the client's profile is set, which _rebuild relies on.
bool AccountsSection::isCurrent(const SavedSession &account) const {
    const std::optional<MeDto> &me = _client.me();
    return _client.status() == AuthStatus::loggedIn && me && me->user.id == account.userId &&
           AppConfig::normalizeServer(_client.server()) == AppConfig::normalizeServer(account.server);
}

QCoro::Task<void> AccountsSection::_reload() {
    QPointer<AccountsSection> self(this);
    AccountBook &book = _client.accountBook();
    // Numbers this reload before the first wait. If two changes start reloads 1 and 2 and the
    // first finishes last, it finds 1 against a counter of 2 and drops its lists.
    const int mine = ++_reloads;
    QList<SavedSession> accounts = co_await book.list();
    QStringList servers = co_await book.servers();
    // The pointer is tested first, because _reloads is itself a member. Both lists are stored
    // together after this point, so the rows come from one reload.
    if (!self || mine != _reloads) {
        co_return;
    }
    _accounts = std::move(accounts);
    _servers = std::move(servers);
    _rebuild();
}

// Makes all rows anew from _accounts, _servers and the client's state. The stored row pointers are
// emptied along with the rows, so that _setBusy does not reach for old ones.
void AccountsSection::_rebuild() {
    clearRows(*_rows);
    _accountRows.clear();
    _serverRows.clear();
    _logout = nullptr;

    const std::optional<MeDto> &me = _client.me();
    for (const SavedSession &account : std::as_const(_accounts)) {
        const bool current = isCurrent(account);
        QString title = account.username;
        QString subtitle = account.server;
        // The display name comes from the client's profile, so only the current account can show
        // one. With the username "anna", the display name "Anna K" becomes the title and "@anna"
        // moves in front of the server; a blank name leaves "anna" as the title, and a name equal
        // to the username adds no second line entry.
        if (current) {
            const QString name = me->user.displayName.trimmed();
            if (!name.isEmpty()) {
                title = name;
                if (name != account.username) {
                    subtitle = QStringLiteral("@") + account.username + QStringLiteral(" · ") + account.server;
                }
            }
        }
        auto *row = new ListRow(current ? Glyphs::checkCircle() : Glyphs::person(false), title, subtitle);
        // The current account gets no remove button; it is left through the sign-out row, and
        // _forget refuses it as well.
        if (!current) {
            auto *remove = new IconButton(Glyphs::close(), kRemoveTooltip);
            // The account is captured by value, since a reload may replace _accounts while the
            // action is still running.
            connect(remove, &IconButton::clicked, this,
                    [this, account] { _act([this, account] { return _forget(account); }); });
            row->setTrailing(remove);
        }
        connect(row, &ListRow::clicked, this, [this, account] { _act([this, account] { return _switch(account); }); });
        _rows->addWidget(row);
        _accountRows << row;
    }
    _add = new ListRow(Glyphs::plus(), kAdd, kAddSubtitle);
    connect(_add, &ListRow::clicked, this, [this] { _act([this] { return _addAccount(); }); });
    _rows->addWidget(_add);
    if (_client.status() == AuthStatus::loggedIn) {
        _logout = new ListRow(Glyphs::logout(), kLogout, kLogoutSubtitle);
        _logout->setDanger(true);
        connect(_logout, &ListRow::clicked, this, [this] { _act([this] { return _logOut(); }); });
        _rows->addWidget(_logout);
    }
    _rows->addWidget(new SectionHeader(kServers));
    if (_servers.isEmpty()) {
        _rows->addWidget(new ListRow(Glyphs::server(), kNoServers, kNoServersSubtitle));
    }
    const QString currentServer = AppConfig::normalizeServer(_client.server());
    for (const QString &server : std::as_const(_servers)) {
        auto *row = new ListRow(server == currentServer ? Glyphs::checkCircle() : Glyphs::server(), server);
        connect(row, &ListRow::clicked, this, [this, server] { _act([this, server] { return _openServer(server); }); });
        _rows->addWidget(row);
        _serverRows << row;
    }
    // A reload can finish in the middle of an action, and the fresh rows start out enabled; this
    // puts the busy state back on them.
    _setBusy(_busy);
}

void AccountsSection::_setBusy(bool on) {
    _busy = on;
    _progress->setVisible(on);
    for (ListRow *row : std::as_const(_accountRows)) {
        row->setEnabled(!on);
    }
    for (ListRow *row : std::as_const(_serverRows)) {
        row->setEnabled(!on);
    }
    _add->setEnabled(!on);
    if (_logout) {
        _logout->setEnabled(!on);
    }
}

// A click during a running action is dropped, not queued. QCoro tasks start running when called,
// so _guarded has set the busy flag by the time this method returns, and a second click already
// finds it.
void AccountsSection::_act(std::function<QCoro::Task<void>()> action) {
    if (_busy) {
        return;
    }
    startDetached(_guarded(std::move(action)), QStringLiteral("аккаунты"));
}

// Holds the busy flag around the action. The action is a parameter by value, so it and its
// captures live in the coroutine's frame until the work is done.
QCoro::Task<void> AccountsSection::_guarded(std::function<QCoro::Task<void>()> action) {
    QPointer<AccountsSection> self(this);
    _setBusy(true);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        // Kept and rethrown at the end, so that busy is cleared first whether the action succeeds
        // or throws.
        failure = std::current_exception();
    }
    if (self) {
        _setBusy(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> AccountsSection::_switch(SavedSession account) {
    if (isCurrent(account)) {
        co_return;
    }
    const QPointer<QWidget> place(this);
    TazuClient &client = _client;
    std::optional<QString> failure;
    try {
        // A switch can fail in two ways: by throwing, or by returning with a reason in lastError.
        // Both end in the same message; an error that is not an ApiError gets the general text.
        co_await client.switchAccount(account);
        failure = client.lastError();
    } catch (const ApiError &error) {
        failure = error.message();
    } catch (...) {
        failure = kSwitchFailed;
    }
    if (failure) {
        snack(place, *failure);
    }
}

QCoro::Task<void> AccountsSection::_addAccount() {
    const QPointer<QWidget> place(this);
    TazuClient &client = _client;
    try {
        co_await client.addAccount();
    } catch (...) {
        snack(place, kAddFailed);
    }
}

QCoro::Task<void> AccountsSection::_logOut() {
    const QPointer<QWidget> place(this);
    TazuClient &client = _client;
    // The section may close while the question is open, so a yes counts only if it is still there.
    if (!co_await confirmAction(*this, kLogoutTitle, kLogoutText, kLogout) || !place) {
        co_return;
    }
    try {
        co_await client.logout();
    } catch (...) {
        snack(place, kLogoutFailed);
    }
}

QCoro::Task<void> AccountsSection::_forget(SavedSession account) {
    if (isCurrent(account)) {
        co_return;
    }
    QPointer<AccountsSection> self(this);
    TazuClient &client = _client;
    const QString question = account.username + kForgetText;
    if (!co_await confirmAction(*this, kForgetTitle, question, kForget) || !self) {
        co_return;
    }
    // The server session is closed first, with the saved account's own data. A failure there does
    // not stop the removal from the book; it only leads to the message that the session may live
    // on until it expires.
    const bool signedOut = co_await logOutSaved(account, client.devCa());
    try {
        co_await client.accountBook().remove(account.server, account.userId);
    } catch (...) {
        // Gone from the device or not, nothing more can be done here.
    }
    if (!signedOut) {
        snack(self.data(), kForgotten);
    }
    if (self) {
        _setBusy(false);
        co_await _reload();
    }
}

// Goes to a server by switching to an account saved for it, or by adding one when there is none.
QCoro::Task<void> AccountsSection::_openServer(QString address) {
    const QString server = AppConfig::normalizeServer(address);
    QList<SavedSession> there;
    for (const SavedSession &account : std::as_const(_accounts)) {
        if (AppConfig::normalizeServer(account.server) == server) {
            there << account;
        }
    }
    if (!there.isEmpty()) {
        const std::optional<MeDto> &me = _client.me();
        // The account with the current user's username is preferred, otherwise the first is taken.
        // Signed in as "anna", with "boris" and "anna" saved there, "anna" is chosen; without her
        // it would be "boris". If the choice is the account already signed in, _switch returns
        // without doing anything.
        SavedSession chosen = there.first();
        for (const SavedSession &account : std::as_const(there)) {
            if (me && account.username == me->user.username) {
                chosen = account;
                break;
            }
        }
        co_await _switch(chosen);
        co_return;
    }
    const QPointer<QWidget> place(this);
    TazuClient &client = _client;
    try {
        // The server is remembered first because addAccount is given no address.
        co_await client.rememberServer(server);
        co_await client.addAccount();
    } catch (...) {
        snack(place, kServerFailed);
    }
}

} // namespace tazu
