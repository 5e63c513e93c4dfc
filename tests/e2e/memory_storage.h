#pragma once

#include "e2e/e2e_storage.h"

namespace tazu::test {

// The engine's storage in memory; it outlives engines, as the settings
// store does, so a restart finds what the last engine saved.
class MemoryStorage final : public E2eStorage {
public:
    QCoro::Task<std::optional<Json>> load() override;
    QCoro::Task<void> save(QByteArray text) override;

    // What the last save stored; none before any.
    [[nodiscard]] std::optional<Json> stored() const;
    void setStored(const std::optional<Json> &map);
    [[nodiscard]] int saves() const noexcept { return _saves; }
    // The next `count` saves fail as a storage without its key does.
    void failSaves(int count) noexcept { _failing = count; }

private:
    // Kept as text, as the settings store keeps it: a save costs what it
    // costs the program.
    std::optional<QByteArray> _stored;
    int _saves = 0;
    int _failing = 0;
};

} // namespace tazu::test
