/*
 * Deletes the spooled file with its body, unless moveTo succeeded and cleared the path the
 * destructor goes by.
 */
#include "http/spooled_body.h"

#include <QFile>

namespace tazu::server {

SpooledBody::~SpooledBody() {
    if (!_path.isEmpty()) {
        QFile::remove(_path);
    }
}

bool SpooledBody::moveTo(const QString &target) {
    // QFile::rename does not overwrite, so an existing target fails too and the file stays with
    // the body.
    if (_state != State::stored || _path.isEmpty() || !QFile::rename(_path, target)) {
        return false;
    }
    _path.clear();
    return true;
}

} // namespace tazu::server
