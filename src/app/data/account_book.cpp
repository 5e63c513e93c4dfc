#include "app/data/account_book.h"

#include "app/app_config.h"
#include "app/data/secure_store.h"
#include "app/prefs.h"

#include <QSettings>

#include <algorithm>

namespace tazu {

namespace {

const QString kAccountsKey = QStringLiteral("tazu.accounts.v1");
const QString kServersKey = QStringLiteral("tazu.servers");
const QString kStoreUnavailable = QStringLiteral("Защищённое хранилище недоступно");
const QString kServersUnavailable = QStringLiteral("Список серверов недоступен");
const QString kBookClosed = QStringLiteral("Список аккаунтов уже закрыт");

const QString kDamagedAccounts = QStringLiteral("Сохранённые аккаунты повреждены");
const QString kDamagedEntry = QStringLiteral("Повреждённый сохранённый аккаунт пропущен");

// Stored lists are flat; deeper values only mean damage. They are left out
// rather than refused, so that one damaged entry costs no other.
constexpr int kMaxDepth = 16;

Json parseStored(const QString &text) {
    try {
        const QByteArray bytes = text.toUtf8();
        return Json::parse(bytes.constBegin(), bytes.constEnd(),
                           [](int depth, Json::parse_event_t, Json &) { return depth <= kMaxDepth; });
    } catch (const Json::parse_error &e) {
        // The parser's own text quotes the input, which holds tokens.
        throw FormatError(QStringLiteral("неверный JSON (байт %1)").arg(e.byte));
    } catch (const Json::exception &) {
        throw FormatError(QStringLiteral("неверный JSON"));
    }
}

QList<SavedSession> readAccounts(const Json &list) {
    QList<SavedSession> accounts;
    if (!list.is_array()) {
        printStoreFailure(kDamagedAccounts, FormatError(QStringLiteral("ожидался список")));
        return accounts;
    }
    for (const Json &item : list) {
        try {
            accounts.append(SavedSession::fromJson(J::of(item)));
        } catch (const FormatError &error) {
            // A damaged entry is skipped, never repaired; the next write drops it.
            printStoreFailure(kDamagedEntry, error);
        }
    }
    return accounts;
}

QStringList readServers(const Json &list) {
    QStringList servers;
    if (!list.is_array()) {
        return servers;
    }
    for (const Json &item : list) {
        if (!item.is_string()) {
            continue;
        }
        const QString text = QString::fromStdString(item.get<std::string>());
        if (text.trimmed().isEmpty()) {
            continue;
        }
        const QString url = AppConfig::normalizeServer(text);
        if (!servers.contains(url)) {
            servers.append(url);
        }
    }
    return servers;
}

void checkSettings(QSettings &settings) {
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw StateError(QStringLiteral("настройки не записаны"));
    }
}

void requireAlive(const std::shared_ptr<const bool> &alive) {
    if (!*alive) {
        throw StateError(kBookClosed);
    }
}

} // namespace

QCoro::Task<QList<SavedSession>> AccountBook::list() {
    const std::shared_ptr<const bool> alive = _alive.watch();
    std::optional<QString> text;
    try {
        text = co_await _store.read(kAccountsKey);
    } catch (const std::exception &error) {
        printStoreFailure(kStoreUnavailable, error);
    }
    requireAlive(alive);
    try {
        if (text) {
            _accounts = readAccounts(parseStored(*text));
        }
    } catch (const std::exception &error) {
        printStoreFailure(kDamagedAccounts, error);
    }
    // A copy: QCoro moves from an lvalue given to co_return.
    co_return QList<SavedSession>(_accounts);
}

QCoro::Task<AccountBook::Turn> AccountBook::_turn() {
    const std::shared_ptr<const bool> alive = _alive.watch();
    std::shared_ptr<AsyncMutex> changes = _changes;
    AsyncMutex::Guard guard = co_await changes->lock();
    requireAlive(alive);
    co_return Turn{std::move(changes), std::move(guard)};
}

QCoro::Task<void> AccountBook::upsert(SavedSession session) {
    const Turn turn = co_await _turn();
    session.server = AppConfig::normalizeServer(session.server);
    QList<SavedSession> accounts = co_await list();
    bool placed = false;
    for (auto it = accounts.begin(); it != accounts.end();) {
        if (!it->sameAccount(session.server, session.userId)) {
            ++it;
        } else if (!placed) {
            *it = session;
            placed = true;
            ++it;
        } else {
            // One entry per account, even if an older list held two.
            it = accounts.erase(it);
        }
    }
    if (!placed) {
        accounts.append(session);
    }
    co_await _write(std::move(accounts));
}

QCoro::Task<void> AccountBook::remove(QString server, qint64 userId) {
    const Turn turn = co_await _turn();
    server = AppConfig::normalizeServer(server);
    QList<SavedSession> accounts = co_await list();
    accounts.removeIf([&](const SavedSession &saved) { return saved.sameAccount(server, userId); });
    co_await _write(std::move(accounts));
}

QCoro::Task<void> AccountBook::_write(QList<SavedSession> accounts) {
    _accounts = accounts;
    Json list = Json::array();
    for (const SavedSession &saved : accounts) {
        list.push_back(saved.toJson());
    }
    try {
        co_await _store.write(kAccountsKey, QString::fromUtf8(jsonText(list)));
    } catch (const std::exception &error) {
        printStoreFailure(kStoreUnavailable, error);
    }
}

QCoro::Task<QStringList> AccountBook::servers() {
    try {
        const QVariant stored = _prefs.store().value(kServersKey);
        if (stored.isValid()) {
            _servers = readServers(parseStored(stored.toString()));
        }
    } catch (const std::exception &error) {
        printStoreFailure(kServersUnavailable, error);
    }
    co_return QStringList(_servers);
}

QCoro::Task<void> AccountBook::rememberServer(QString url) {
    const Turn turn = co_await _turn();
    url = AppConfig::normalizeServer(url);
    QStringList known = co_await servers();
    if (!known.contains(url)) {
        known.append(url);
    }
    _servers = known;
    const QList<SavedSession> accounts = co_await list();
    try {
        Json list = Json::array();
        for (const QString &server : known) {
            list.push_back(server.toStdString());
        }
        QSettings &settings = _prefs.store();
        settings.setValue(kServersKey, QString::fromUtf8(jsonText(list)));
        checkSettings(settings);
        const bool used = std::any_of(accounts.begin(), accounts.end(),
                                      [&](const SavedSession &saved) { return AppConfig::normalizeServer(saved.server) == url; });
        if (!used) {
            _prefs.setServer(url);
            checkSettings(settings);
        }
    } catch (const std::exception &error) {
        printStoreFailure(kServersUnavailable, error);
    }
}

} // namespace tazu
