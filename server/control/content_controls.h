#pragma once

namespace tazu::server {

class Call;
class FrameRules;
class ReleaseFiles;
class RetentionPurge;
class Router;
struct Reply;
struct ServerContext;

// The control commands about what the server holds and sends: frame rules,
// releases, media purges, the retention pass, held clean-up jobs, the hello clock, the relay
// list, a view of a user's devices and devices planted in a chat. Installed on the control surface's router.
class ContentControls final {
public:
    struct Parts {
        ServerContext &ctx;
        FrameRules &frameRules;
        ReleaseFiles &releases;
        RetentionPurge &retention;
    };

    explicit ContentControls(Parts parts) : _parts(parts) {}

    void install(Router &router);

private:
    Reply _frames(Call &call);
    Reply _release(Call &call);
    Reply _withdraw(Call &call);
    Reply _purge(Call &call);
    Reply _retention(Call &call);
    Reply _clock(Call &call);
    Reply _holdClearJobs(Call &call);
    Reply _turn(Call &call);
    Reply _devices(Call &call);
    Reply _avatars(Call &call);
    Reply _ghost(Call &call);
    Reply _ghostEnvelopes(Call &call);

    Parts _parts;
};

} // namespace tazu::server
