#pragma once

#include "app/media/local_files.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace tazu {

// The open part file of a sink; shared with the worker that writes it.
using OpenPart = std::shared_ptr<files::Fd>;

// Opens the part (created when missing, links refused), brings it to
// `length` and places the write position there. A part that holds data is
// never cut to nothing: from 0 it starts as a new file.
[[nodiscard]] OpenPart openPartAt(const QString &path, qint64 length, int mode);
// The length of the part, 0 when it is missing or not a regular file.
[[nodiscard]] qint64 partLength(const QString &path);
// Writes the pieces in order at the position, off the event loop.
QCoro::Task<void> appendToPart(OpenPart part, QByteArrayList pieces);
// Brings every byte written so far to the disk, off the event loop.
QCoro::Task<void> syncPart(OpenPart part);
// Lets go of the part off the event loop: the last close of a file may wait
// for the disk. Pass the sink's only hold on it.
QCoro::Task<void> closePart(OpenPart part);

// For tests: told of each sync and close of a part and its length then (as
// a sync began), on the thread that did it.
enum class PartStep { synced, closed };
void setPartWatch(std::function<void(PartStep step, qint64 length)> watch);

} // namespace tazu
