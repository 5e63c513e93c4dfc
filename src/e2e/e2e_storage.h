#pragma once

#include "protocol/j.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace tazu {

// Where the engine keeps its device state between runs. The client keeps it
// sealed under the account's vault key; tests keep it in memory.
class E2eStorage {
public:
    virtual ~E2eStorage() = default;

    // The map whose JSON text was last given to save(); none when nothing is
    // stored or the stored value cannot be opened.
    [[nodiscard]] virtual QCoro::Task<std::optional<Json>> load() = 0;
    // Replaces the stored map with the one this JSON text writes; the engine
    // hands over finished text, as the state is written after every message.
    // A failure reaches the engine operation that saved.
    [[nodiscard]] virtual QCoro::Task<void> save(QByteArray text) = 0;

protected:
    E2eStorage() = default;
    E2eStorage(const E2eStorage &) = default;
    E2eStorage &operator=(const E2eStorage &) = default;
};

} // namespace tazu
