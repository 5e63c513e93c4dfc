#pragma once

#include "api/device_check.h"

namespace tazu::server {

class Call;
class Router;
struct Caller;
struct MessageRow;
struct Reply;
struct SealedVersion;
struct ServerContext;

// Messages of a chat: pages, sending, editing and deleting. The server
// keeps the sealed body, one envelope per target device and one history
// record per user; each reader gets its own envelope and record.
class MessageEndpoints final {
public:
    explicit MessageEndpoints(ServerContext &ctx);

    void install(Router &router);

private:
    Reply _page(Call &call);
    Reply _send(Call &call);
    Reply _edit(Call &call);
    Reply _delete(Call &call);
    // A new version of a stored message, by its sender.
    Reply _storeEdit(MessageRow row, const Caller &caller, const SealedVersion &version);
    // The stored version as the sending device sees it.
    [[nodiscard]] static Reply _answer(const MessageRow &row, const Caller &caller, const SealedVersion &version);

    ServerContext &_ctx;
    DeviceCheck _check;
};

} // namespace tazu::server
