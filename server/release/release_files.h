#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu::server {

// The update manifest and its signature, under their two fixed names in
// the releases folder; nothing else of that folder is ever served.
class ReleaseFiles final {
public:
    explicit ReleaseFiles(QString dir) : _dir(std::move(dir)) {}

    [[nodiscard]] std::optional<QByteArray> manifest() const;
    [[nodiscard]] std::optional<QByteArray> signature() const;
    // Writes what is given, exactly as given; false when a write failed.
    bool publish(const std::optional<QByteArray> &manifest, const std::optional<QByteArray> &signature);
    void withdraw();

private:
    [[nodiscard]] std::optional<QByteArray> _read(const QString &name) const;
    bool _write(const QString &name, const QByteArray &bytes);

    QString _dir;
};

} // namespace tazu::server
