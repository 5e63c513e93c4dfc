#include "app/data/account_book.h"

#include "app/app_config.h"
#include "app/damaged_store.h"
#include "app/data/secure_store.h"
#include "app/prefs.h"

#include <QSettings>

#include <algorithm>
#include <cstdio>

namespace tazu {

namespace {

const QString kAccountsKey = QStringLiteral("tazu.accounts.v1");
const QString kServersKey = QStringLiteral("tazu.servers");
const QString kStoreUnavailable = QStringLiteral("Защищённое хранилище недоступно");
const QString kServersUnavailable = QStringLiteral("Список серверов недоступен");
const QString kBookClosed = QStringLiteral("Список аккаунтов уже закрыт");

const QString kDamagedAccounts = QStringLiteral("Сохранённые аккаунты повреждены");
const QString kDamagedEntry = QStringLiteral("Повреждённый сохранённый аккаунт пропущен");
const QString kKeptAside = QStringLiteral("Сохранённые аккаунты повреждены, прочитаны уцелевшие (%1); прежний список "
                                          "оставлен в защищённом хранилище под ключом %2");
const QString kAsideFailed = QStringLiteral("Повреждённый список аккаунтов не сохранён отдельно");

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

// The saved accounts of a stored list, entry by entry.
struct StoredAccounts {
    QList<SavedSession> accounts;
    // Some of the text could not be read: an account may be lost.
    bool damaged = false;
    // The text read as JSON at all.
    bool parsed = true;
};

void readAccount(const Json &item, StoredAccounts &read) {
    try {
        read.accounts.append(SavedSession::fromJson(J::of(item)));
    } catch (const FormatError &error) {
        // A damaged entry is skipped, never repaired.
        printStoreFailure(kDamagedEntry, error);
        read.damaged = true;
    }
}

StoredAccounts readAccounts(const QString &text) {
    StoredAccounts read;
    Json list;
    try {
        list = parseStored(text);
    } catch (const FormatError &error) {
        printStoreFailure(kDamagedAccounts, error);
        read.parsed = false;
        read.damaged = !text.trimmed().isEmpty();
        // Each entry read on its own: one damaged byte costs one account.
        for (const QByteArray &entry : salvageEntries(text.toUtf8())) {
            try {
                readAccount(parseStored(QString::fromUtf8(entry)), read);
            } catch (const FormatError &) {
                // Counted in the damage already.
            }
        }
        return read;
    }
    if (!list.is_array()) {
        printStoreFailure(kDamagedAccounts, FormatError(QStringLiteral("ожидался список")));
        read.damaged = true;
        return read;
    }
    for (const Json &item : list) {
        readAccount(item, read);
    }
    return read;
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

// Keeps a stored list that did not read whole under a key of its own, never
// over an earlier copy: false when the store failed.
QCoro::Task<bool> keepAside(SecureStore &store, QString text, qsizetype readable) {
    try {
        for (int n = 0;; ++n) {
            const QString key = damagedKey(kAccountsKey, n);
            const std::optional<QString> taken = co_await store.read(key);
            if (!taken) {
                co_await store.write(key, text);
                std::fprintf(stderr, "%s\n", qUtf8Printable(kKeptAside.arg(readable).arg(key)));
                co_return true;
            }
        }
    } catch (const std::exception &error) {
        printStoreFailure(kAsideFailed, error);
    }
    co_return false;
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
    if (text) {
        StoredAccounts read = readAccounts(*text);
        const qsizetype readable = read.accounts.size();
        // Over a text that does not read as JSON the last good list serves,
        // when there is one.
        if (read.parsed || _accounts.isEmpty()) {
            _accounts = std::move(read.accounts);
        }
        // The next write holds only what was read: the original goes
        // aside first, once.
        if (read.damaged && _keptAside != text) {
            _keptAside = text;
            const bool kept = co_await keepAside(_store, *text, readable);
            requireAlive(alive);
            if (!kept) {
                _keptAside.reset();
            }
        }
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
