/*
 * Removes old chat media from disk once enough devices hold a copy. A timer runs the pass every
 * hour, first an hour after construction; run can also be called directly. Without a day count no
 * timer starts and run does nothing.
 */
#include "media/retention_purge.h"

#include "clock.h"
#include "media/media_files.h"
#include "store/media_store.h"
#include "store/replica_store.h"

#include <chrono>
#include <limits>

namespace tazu::server {

namespace {

using namespace std::chrono_literals;

// 86400000. The 64-bit type matters for the product with the days: 25 days are 2160000000 ms,
// already more than an int holds.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr int kRequiredCopies = 2;
constexpr auto kPassInterval = 1h;

} // namespace

RetentionPurge::RetentionPurge(std::optional<int> days, MediaStore &media, ReplicaStore &replicas, MediaFiles &files,
                               QObject *parent)
    : QObject(parent), _days(days), _media(media), _replicas(replicas), _files(files) {
    if (_days) {
        connect(&_timer, &QTimer::timeout, this,
                [this] { runGuarded(_faultObserver, QStringLiteral("retention purge"), [this] { run(); }); });
        _timer.start(kPassInterval);
    }
}

int RetentionPurge::run() {
    if (!_days) {
        return 0;
    }
    const qint64 before = nowMs() - *_days * kDayMs;
    int purged = 0;
    for (const auto &file : _media.chatMediaCreated(std::numeric_limits<qint64>::min(), before)) {
        const ReplicaCopy copy{file.id, file.sha256, file.size};
        // The copies are counted before the file is touched. A file that cannot be removed keeps
        // its state.
        if (_replicas.holdersInChat(*file.chatId, copy) < kRequiredCopies || !_files.remove(file.id)) {
            continue;
        }
        // Set only after the file is gone. If a pass ends between the two steps, remove still
        // succeeds on the missing file next time.
        _media.setState(file.id, MediaState::purged);
        ++purged;
    }
    return purged;
}

} // namespace tazu::server
