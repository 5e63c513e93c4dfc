#pragma once

namespace tazu::server {

class Call;
class ReleaseFiles;
class Router;
struct Reply;

// The update manifest and its signature, without a token, byte for byte
// as published.
class ReleaseEndpoints final {
public:
    explicit ReleaseEndpoints(ReleaseFiles &files) : _files(files) {}

    void install(Router &router);

private:
    Reply _manifest(Call &call);
    Reply _signature(Call &call);

    ReleaseFiles &_files;
};

} // namespace tazu::server
