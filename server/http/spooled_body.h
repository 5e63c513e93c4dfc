#pragma once

#include <QByteArray>
#include <QString>

namespace tazu::server {

// A request body written to a file as it arrived, instead of being held in
// memory; or a body refused on its declared length and never read.
class SpooledBody final {
public:
    enum class State { stored, tooLarge, failed };

    SpooledBody(State state, QString path, qint64 size, QByteArray sha256)
        : _state(state), _path(std::move(path)), _size(size), _sha256(std::move(sha256)) {}
    // The file goes with the body unless it was taken.
    ~SpooledBody();
    SpooledBody(const SpooledBody &) = delete;
    SpooledBody &operator=(const SpooledBody &) = delete;

    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] qint64 size() const { return _size; }
    // Raw SHA-256 of the body.
    [[nodiscard]] const QByteArray &sha256() const { return _sha256; }
    // Moves the file to `target` (same file system), after which it is the
    // caller's; false when that failed.
    [[nodiscard]] bool moveTo(const QString &target);

private:
    State _state;
    QString _path;
    qint64 _size;
    QByteArray _sha256;
};

} // namespace tazu::server
