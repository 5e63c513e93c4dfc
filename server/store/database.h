#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace tazu::server {

// The one SQLite connection of the server, in WAL mode and migrated to the
// current schema when opened. Every statement is prepared and bound, so no
// outside text ever becomes SQL.
class Database final {
public:
    explicit Database(const QString &file);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs one statement with its bound values; a failure is a StateError.
    QSqlQuery run(const QString &sql, const QVariantList &args = {});
    // The first column of the first row, when a row came back.
    [[nodiscard]] std::optional<QVariant> scalar(const QString &sql, const QVariantList &args = {});
    [[nodiscard]] int schemaVersion();

    // A savepoint: kept by commit(), undone when left without it. Nests, so
    // a store call may open one inside an endpoint's.
    class Transaction final {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        Database &_db;
        QString _name;
        bool _done = false;
    };

private:
    void _migrate();

    QString _connection;
    int _depth = 0;
};

// A bound value for an optional column: NULL when absent.
template<typename T>
[[nodiscard]] QVariant orNull(const std::optional<T> &value) {
    return value ? QVariant::fromValue(*value) : QVariant(QMetaType::fromType<T>());
}

// A column that may be NULL.
[[nodiscard]] std::optional<QString> optText(const QVariant &value);
[[nodiscard]] std::optional<qint64> optInt(const QVariant &value);

} // namespace tazu::server
