#pragma once

#include <memory>

namespace tazu {

// A member that marks its object gone when the object is destroyed, so a
// coroutine of the object can tell after a wait whether `this` still lives:
// it takes watch() before the wait and reads it after.
class AliveToken final {
public:
    AliveToken() = default;
    ~AliveToken() { *_alive = false; }
    AliveToken(const AliveToken &) = delete;
    AliveToken &operator=(const AliveToken &) = delete;

    [[nodiscard]] std::shared_ptr<const bool> watch() const { return _alive; }

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace tazu
