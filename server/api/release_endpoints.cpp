/*
 * Answers two GET routes, one for the release manifest and one for its signature, by asking the
 * release files for the bytes on each request and moving them into the reply. Neither handler
 * looks at the call. Either one answers the same 404 when its bytes are absent.
 */
#include "api/release_endpoints.h"

#include "api/api_errors.h"
#include "http/router.h"
#include "release/release_files.h"

namespace tazu::server {

namespace {

ApiError noRelease() {
    return errors::notFound(QStringLiteral("Обновлений пока нет"));
}

} // namespace

void ReleaseEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/releases/version.json"),
               [this](Call &c) { return _manifest(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/releases/version.json.sig"),
               [this](Call &c) { return _signature(c); });
}

Reply ReleaseEndpoints::_manifest(Call &) {
    auto manifest = _files.manifest();
    if (!manifest) {
        throw noRelease();
    }
    // The bytes are not parsed and written again, since a change in spacing or key order would
    // break a signature made over them.
    return Reply::bytes(std::move(*manifest), QByteArrayLiteral("application/json"));
}

Reply ReleaseEndpoints::_signature(Call &) {
    auto signature = _files.signature();
    if (!signature) {
        throw noRelease();
    }
    return Reply::bytes(std::move(*signature), QByteArrayLiteral("text/plain; charset=utf-8"));
}

} // namespace tazu::server
