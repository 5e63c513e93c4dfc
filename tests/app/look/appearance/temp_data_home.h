/*
 * Redirects XDG_DATA_HOME to a temporary folder while the object lives, then puts the old state
 * back. The helpers resolve names against the store's folder, so a test can plant, inspect or
 * alter files behind the store's back. The variable belongs to the whole process, so overlapping
 * objects must be destroyed in reverse order of creation.
 */
#pragma once

#include "app/look/media_store_files.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace tazu::test {

// Points the platform's data folder (and so the media store) at a fresh
// temporary folder for the life of the object.
class TempDataHome final {
public:
    TempDataHome() : _previous(qgetenv("XDG_DATA_HOME")), _hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path()));
    }
    ~TempDataHome() {
        if (_hadPrevious) {
            qputenv("XDG_DATA_HOME", _previous);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    TempDataHome(const TempDataHome &) = delete;
    TempDataHome &operator=(const TempDataHome &) = delete;

    [[nodiscard]] QString storeDir() const { return media_store::directoryPath(); }
    [[nodiscard]] QString pathOf(const QString &name) const { return storeDir() + QLatin1Char('/') + name; }
    [[nodiscard]] bool exists(const QString &name) const { return QFile::exists(pathOf(name)); }
    [[nodiscard]] std::optional<QByteArray> contents(const QString &name) const {
        QFile file(pathOf(name));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    }
    // Does not create the folder: while it is missing, the open fails and nothing is written.
    void write(const QString &name, const QByteArray &bytes) const {
        QFile file(pathOf(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
        }
    }

private:
    QTemporaryDir _dir;
    QByteArray _previous;
    // qgetenv() gives an empty array for unset and for empty alike; this flag tells them apart.
    bool _hadPrevious;
};

} // namespace tazu::test
