#pragma once

#include "app/media/local_files.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace tazu {

// The open part file of a sink; shared with the worker that writes it.
using OpenPart = std::shared_ptr<files::Fd>;

// Opens the part (created when missing, links refused), cuts it to `length`
// and places the write position there.
[[nodiscard]] OpenPart openPartAt(const QString &path, qint64 length, int mode);
// The length of the part, 0 when it is missing or not a regular file.
[[nodiscard]] qint64 partLength(const QString &path);
// Writes the pieces in order at the position, off the event loop.
QCoro::Task<void> appendToPart(OpenPart part, QByteArrayList pieces);

} // namespace tazu
