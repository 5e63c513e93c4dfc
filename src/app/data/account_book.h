#pragma once

#include "app/data/saved_session.h"
#include "util/alive_token.h"
#include "util/async_mutex.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace tazu {

class Prefs;
class SecureStore;

// Every saved account (secure store) and the servers the user has used
// (settings store). The last good lists serve whenever a store fails. A call
// still waiting when the book (its client) is destroyed fails with a
// StateError.
class AccountBook final {
public:
    AccountBook(SecureStore &store, Prefs &prefs) : _store(store), _prefs(prefs) {}

    // The saved accounts in stored order; damaged entries are skipped, and a
    // stored list that does not read whole is kept aside before any write.
    QCoro::Task<QList<SavedSession>> list();
    // Adds the account, or replaces the saved entry of the same account.
    QCoro::Task<void> upsert(SavedSession session);
    QCoro::Task<void> remove(QString server, qint64 userId);
    // The known servers in stored order, normalised and without repeats.
    QCoro::Task<QStringList> servers();
    QCoro::Task<void> rememberServer(QString url);

private:
    // A change's turn: held until the change ends, even past the book.
    struct Turn {
        std::shared_ptr<AsyncMutex> changes;
        AsyncMutex::Guard guard;
    };

    QCoro::Task<void> _write(QList<SavedSession> accounts);
    // Waits for the earlier changes; throws if the book went away meanwhile.
    QCoro::Task<Turn> _turn();

    SecureStore &_store;
    Prefs &_prefs;
    QList<SavedSession> _accounts;
    QStringList _servers;
    // The damaged list kept aside last, so a list read again is not kept twice.
    std::optional<QString> _keptAside;
    // Changes read, change and write the whole list: one at a time, so
    // overlapping changes never lose an entry. Shared with the waiting
    // changes, which release it after the book is gone.
    std::shared_ptr<AsyncMutex> _changes = std::make_shared<AsyncMutex>();
    AliveToken _alive;
};

} // namespace tazu
