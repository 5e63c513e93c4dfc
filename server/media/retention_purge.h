#pragma once

#include "unexpected_fault.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace tazu::server {

class MediaFiles;
class MediaStore;
class ReplicaStore;

// With a retention period, chat files older than it are removed from the
// server, but only once two different devices of the chat's members hold a
// matching copy. Public files (avatars, stickers) stay. Devices are not told:
// their copies are then the only ones.
class RetentionPurge final : public QObject {
    Q_OBJECT

public:
    RetentionPurge(std::optional<int> days, MediaStore &media, ReplicaStore &replicas, MediaFiles &files,
                   QObject *parent = nullptr);

    [[nodiscard]] const std::optional<int> &days() const { return _days; }
    // One pass now; how many files went.
    int run();
    // Told of a timed pass that failed unmeant.
    void setFaultObserver(FaultObserver observer) { _faultObserver = std::move(observer); }

private:
    std::optional<int> _days;
    MediaStore &_media;
    ReplicaStore &_replicas;
    MediaFiles &_files;
    QTimer _timer;
    FaultObserver _faultObserver;
};

} // namespace tazu::server
