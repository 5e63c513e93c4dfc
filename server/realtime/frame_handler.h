#pragma once

#include "realtime/hub.h"

namespace tazu::server {

struct ServerContext;

// The frames a client sends: `auth` first, then `ping`, `typing` and
// `signal`. Identities always come from the signed-in socket, never from a
// frame. Anything malformed or not allowed is dropped without an answer.
class FrameHandler final : public FrameSink {
public:
    explicit FrameHandler(ServerContext &ctx);

    void onFrame(Connection &connection, const J &frame) override;

private:
    void _auth(Connection &connection, const J &frame);
    void _typing(const Caller &caller, const J &frame);
    void _signal(const Caller &caller, const J &frame);

    ServerContext &_ctx;
};

} // namespace tazu::server
