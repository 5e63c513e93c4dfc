/*
 * Reads, replaces and removes two fixed files in one folder. Nothing is cached: each read goes to
 * the disk, so a published or withdrawn file shows at the next call. Both reads share _read and
 * both writes share _write.
 */
#include "release/release_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tazu::server {

namespace {

const QString kManifest = QStringLiteral("version.json");
const QString kSignature = QStringLiteral("version.json.sig");
// A manifest names a handful of files; anything this large is not one.
constexpr qint64 kMaxFile = 1024 * 1024;

} // namespace

std::optional<QByteArray> ReleaseFiles::manifest() const {
    return _read(kManifest);
}

std::optional<QByteArray> ReleaseFiles::signature() const {
    return _read(kSignature);
}

std::optional<QByteArray> ReleaseFiles::_read(const QString &name) const {
    QFile file(QDir(_dir).filePath(name));
    // Missing, unreadable and too large all look the same to the caller. Exactly 1048576 bytes
    // still pass.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFile) {
        return std::nullopt;
    }
    return file.readAll();
}

bool ReleaseFiles::_write(const QString &name, const QByteArray &bytes) {
    if (!QDir().mkpath(_dir)) {
        return false;
    }
    // The new content takes the name only on commit, so a reader sees the old file or the new one,
    // not a half-written one.
    QSaveFile file(QDir(_dir).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool ReleaseFiles::publish(const std::optional<QByteArray> &manifest, const std::optional<QByteArray> &signature) {
    bool ok = true;
    if (manifest) {
        // The write stands before ok, so an earlier failure cannot skip it: the signature is still
        // tried when the manifest failed. An argument not given leaves its file as it is.
        ok = _write(kManifest, *manifest) && ok;
    }
    if (signature) {
        ok = _write(kSignature, *signature) && ok;
    }
    return ok;
}

void ReleaseFiles::withdraw() {
    QDir dir(_dir);
    dir.remove(kManifest);
    dir.remove(kSignature);
}

} // namespace tazu::server
