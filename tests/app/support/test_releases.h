#pragma once

#include "app/support/client_world.h"

#include <QByteArray>
#include <QString>

namespace tazu::test {

// A release entry with a well-formed file name and digest.
inline Json releaseEntry(const char *version) {
    return Json{{"file", "tazu-linux.tar.gz"}, {"sha256", std::string(64, 'a')}, {"version", version}, {"size", 1234}};
}

// Manifest bytes: "app" is "tazu", then `fields` in their order.
inline QByteArray manifestBytes(const Json &fields) {
    Json manifest{{"app", "tazu"}};
    for (const auto &[key, value] : fields.items()) {
        manifest[key] = value;
    }
    return QByteArray::fromStdString(manifest.dump(2));
}

// The detached signature of `bytes` with the test release key, as the server serves it.
inline QByteArray signatureText(const QByteArray &bytes) {
    return testReleaseKey().sign(bytes).toBase64();
}

// Puts the two release files on the stand-in and announces `version` to every socket.
inline void publishRelease(ServerClient &http, const QByteArray &manifest, const QByteArray &signature,
                           const char *version = "0.40.0") {
    const Response reply = http.control(QStringLiteral("POST"), QStringLiteral("/control/release"),
                                        Json{{"version", version},
                                             {"manifest", manifest.toBase64().toStdString()},
                                             {"signature", signature.toStdString()}});
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
}

// A signed manifest whose linux entry is `entryVersion`, under the top-level `version`.
inline QByteArray publishSigned(ServerClient &http, const char *version = "0.40.0",
                                const char *entryVersion = "0.40.0") {
    const QByteArray manifest = manifestBytes(Json{{"version", version},
                                                   {"title", "Тёмные папки"},
                                                   {"notes", "- Папки в тёмной теме\n- Быстрее поиск"},
                                                   {"linux", releaseEntry(entryVersion)},
                                                   {"linux-deb", releaseEntry(entryVersion)}});
    publishRelease(http, manifest, signatureText(manifest), version);
    return manifest;
}

} // namespace tazu::test
