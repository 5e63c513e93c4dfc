#pragma once

#include "protocol/j.h"

namespace tazu::server {

class Hub;
struct DeviceRow;
struct UserRow;

// The records of the wire, written with their exact keys: required keys
// always, optional ones only when set.
class WireWriter final {
public:
    explicit WireWriter(const Hub &hub) : _hub(hub) {}

    // UserPublic, with the live online state.
    [[nodiscard]] Json userPublic(const UserRow &user) const;
    // MeDto
    [[nodiscard]] Json me(const UserRow &user) const;
    // SessionDto
    [[nodiscard]] static Json session(const DeviceRow &device, bool current);

private:
    const Hub &_hub;
};

} // namespace tazu::server
