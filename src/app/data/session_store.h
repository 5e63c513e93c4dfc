#pragma once

#include "app/data/saved_session.h"
#include "util/alive_token.h"

#include <QCoroTask>

#include <optional>

namespace tazu {

class SecureStore;

// The one session that is signed in now, kept in the secure store. A copy
// in memory serves whenever the store fails, until the process ends. A load
// still waiting when the store (its client) is destroyed fails with a
// StateError.
class SessionStore final {
public:
    explicit SessionStore(SecureStore &store) : _store(store) {}

    QCoro::Task<std::optional<SavedSession>> load();
    QCoro::Task<void> save(SavedSession session);
    QCoro::Task<void> clear();

private:
    SecureStore &_store;
    std::optional<SavedSession> _memory;
    AliveToken _alive;
};

} // namespace tazu
