#pragma once

#include "app/data/saved_session.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tazu {

class LinearProgress;
class ListRow;
class TazuClient;

// The accounts page of the settings: the accounts saved on this device, to
// switch to, add, sign out of or forget, and the servers used before. One
// account action runs at a time; the lists reload on every change of the
// client, and only the newest reload shows.
class AccountsSection final : public QWidget {
    Q_OBJECT

public:
    // `leading` stands before the first row; the section keeps it.
    AccountsSection(TazuClient &client, QWidget *leading, QWidget *parent = nullptr);

    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] const QList<SavedSession> &accounts() const { return _accounts; }
    [[nodiscard]] const QStringList &servers() const { return _servers; }
    // Reloads started so far.
    [[nodiscard]] int reloads() const { return _reloads; }
    // The rows, for tests: one per account, one per server.
    [[nodiscard]] const QList<ListRow *> &accountRows() const { return _accountRows; }
    [[nodiscard]] const QList<ListRow *> &serverRows() const { return _serverRows; }
    [[nodiscard]] ListRow &addRow() const { return *_add; }
    [[nodiscard]] ListRow *logoutRow() const { return _logout; }
    [[nodiscard]] LinearProgress &progress() const { return *_progress; }

    // Whether `account` is the one signed in now.
    [[nodiscard]] bool isCurrent(const SavedSession &account) const;

private:
    QCoro::Task<void> _reload();
    void _rebuild();
    void _setBusy(bool on);
    // Runs one account action unless one is running; clears busy however it ends.
    void _act(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> _guarded(std::function<QCoro::Task<void>()> action);

    QCoro::Task<void> _switch(SavedSession account);
    QCoro::Task<void> _addAccount();
    QCoro::Task<void> _logOut();
    QCoro::Task<void> _forget(SavedSession account);
    QCoro::Task<void> _openServer(QString address);

    TazuClient &_client;
    QVBoxLayout *_rows;
    LinearProgress *_progress;
    QList<SavedSession> _accounts;
    QStringList _servers;
    bool _busy = false;
    int _reloads = 0;
    QList<ListRow *> _accountRows;
    QList<ListRow *> _serverRows;
    ListRow *_add = nullptr;
    ListRow *_logout = nullptr;
};

} // namespace tazu
