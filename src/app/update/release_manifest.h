#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace tazu {

// One downloadable build of a release.
struct ReleaseFile {
    QString file;
    // 64 lower-case hex digits.
    QString sha256;
    QString version;
    qint64 size = 0;
};

// The verified release manifest "version.json".
struct ReleaseManifest {
    QString version;
    QString title;
    // Lines; those beginning with "- " start items.
    QString notes;
    // By platform id: "android", "windows", "linux", "linux-deb", ...
    QMap<QString, ReleaseFile> platforms;

    [[nodiscard]] std::optional<ReleaseFile> forPlatform(const QString &platform) const;

    // Reads the manifest bytes. A broken rule, bad UTF-8 or bad JSON is a
    // FormatError; a key of another JSON type than its own is a TazuError.
    [[nodiscard]] static ReleaseManifest parse(const QByteArray &bytes);
};

// Whether `version` is newer than the running program: the first three
// numbers before any "+" decide, a part that is no number counting as 0.
[[nodiscard]] bool isNewerVersion(const QString &version);

} // namespace tazu
