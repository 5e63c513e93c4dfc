/*
 * Owns a named SQLite connection, brings its schema up to date on opening and runs the stores'
 * statements. Failed statements surface as StateError. Transactions are savepoints named by the
 * nesting depth kept in Database, so they must end in reverse order of their start, as scoped
 * objects do.
 */
#include "store/database.h"

#include "store/schema.h"
#include "util/error.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>

namespace tazu::server {

namespace {

StateError sqlError(const QSqlError &error) {
    return StateError(QStringLiteral("ошибка базы данных: %1").arg(error.text()));
}

// Qt keeps connections in a global registry by name, and adding a name twice replaces the first
// connection.
QString nextConnectionName() {
    static std::atomic<int> serial{0};
    return QStringLiteral("tazu-store-%1").arg(serial++);
}

} // namespace

std::optional<QString> optText(const QVariant &value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<qint64> optInt(const QVariant &value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toLongLong();
}

Database::Database(const QString &file) : _connection(nextConnectionName()) {
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const auto error = db.lastError();
        // Qt wants no handle left when a connection is removed, so this one is reset first. The
        // destructor does not run after a throwing constructor, so the cleanup must happen here.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(_connection);
        throw sqlError(error);
    }
    run(QStringLiteral("PRAGMA journal_mode=WAL"));
    run(QStringLiteral("PRAGMA synchronous=NORMAL"));
    run(QStringLiteral("PRAGMA foreign_keys=ON"));
    _migrate();
}

Database::~Database() {
    {
        auto db = QSqlDatabase::database(_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(_connection);
}

QSqlQuery Database::run(const QString &sql, const QVariantList &args) {
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    // Rows can be walked only once, with next().
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        throw sqlError(query.lastError());
    }
    for (const auto &arg : args) {
        query.addBindValue(arg);
    }
    if (!query.exec()) {
        throw sqlError(query.lastError());
    }
    return query;
}

// No row gives an empty optional; a row holding NULL gives a null QVariant inside it.
std::optional<QVariant> Database::scalar(const QString &sql, const QVariantList &args) {
    auto query = run(sql, args);
    if (!query.next()) {
        return std::nullopt;
    }
    return query.value(0);
}

int Database::schemaVersion() {
    return scalar(QStringLiteral("PRAGMA user_version")).value_or(QVariant(0)).toInt();
}

void Database::_migrate() {
    const auto steps = schemaSteps();
    const int current = schemaVersion();
    if (current > steps.size()) {
        throw StateError(QStringLiteral("база данных создана более новой версией сервера (схема %1)").arg(current));
    }
    // The stored version is the number of steps applied. At version 3 with five steps, steps[3]
    // and steps[4] run and store 4 and 5. Each step commits together with its number, so a failed
    // one is retried whole at the next start.
    for (int version = current; version < steps.size(); ++version) {
        Transaction step(*this);
        for (const auto &statement : steps[version]) {
            run(statement);
        }
        // The pragma takes no bound value; the number is our own.
        run(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        step.commit();
    }
}

Database::Transaction::Transaction(Database &db) : _db(db), _name(QStringLiteral("sp%1").arg(db._depth)) {
    _db.run(QStringLiteral("SAVEPOINT ") + _name);
    // Raised only after SAVEPOINT succeeded, as a throwing constructor gets no destructor call to
    // lower it.
    ++_db._depth;
}

Database::Transaction::~Transaction() {
    if (_done) {
        return;
    }
    --_db._depth;
    try {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
        _db.run(QStringLiteral("ROLLBACK TO ") + _name);
        _db.run(QStringLiteral("RELEASE ") + _name);
    } catch (const StateError &) {
        // Nothing more can be undone; the error that left the scope is reported.
    }
}

void Database::Transaction::commit() {
    if (_done) {
        return;
    }
    _db.run(QStringLiteral("RELEASE ") + _name);
    --_db._depth;
    // Set last: if RELEASE throws, the destructor still rolls back.
    _done = true;
}

} // namespace tazu::server
