#pragma once

#include "auth/caller.h"

#include <QString>

#include <optional>

namespace tazu::server {

class Call;
class DeviceStore;

// Bearer tokens to sessions. Only the hash of a token is stored.
class Authenticator final {
public:
    explicit Authenticator(DeviceStore &devices) : _devices(devices) {}

    // The live session of a token, whose activity time moves on.
    [[nodiscard]] std::optional<Caller> resolve(const QString &token);
    // The caller of a REST request; 401 without a live token.
    Caller require(Call &call);

private:
    DeviceStore &_devices;
};

} // namespace tazu::server
