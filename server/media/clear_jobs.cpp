/*
 * Keeps previews and clean-up jobs in memory, each under a random id and tied to its owner. A
 * token from holdPreview is redeemed for its period, and start then takes the list of files and
 * works through it on a timer, a batch per tick, while progress reads the counters. Finished jobs
 * stay in the table, so their result can still be asked for.
 */
#include "media/clear_jobs.h"

#include "auth/secrets.h"
#include "clock.h"
#include "control/test_hooks.h"
#include "media/media_files.h"

#include <QTimer>

#include <chrono>

namespace tazu::server {

namespace {

using namespace std::chrono_literals;

constexpr qint64 kPreviewLifetimeMs = 10 * 60 * 1000;
constexpr int kIdBytes = 16;
// Twenty files every 200 ms is at most about 100 a second: 45 files take three steps of 20, 20 and
// 5.
constexpr int kFilesPerStep = 20;
constexpr auto kStepInterval = 200ms;

} // namespace

ClearJobs::~ClearJobs() = default;

QString ClearJobs::holdPreview(qint64 ownerId, const Period &period) {
    const qint64 now = nowMs();
    // Expired previews are swept only here, so redeem checks the expiry itself.
    _previews.removeIf([now](const auto &entry) { return entry.value().expiresAt <= now; });
    const QString token = randomHex(kIdBytes);
    _previews.insert(token, Preview{ownerId, period, now + kPreviewLifetimeMs});
    return token;
}

std::optional<ClearJobs::Period> ClearJobs::redeem(const QString &token, qint64 ownerId) {
    const auto it = _previews.constFind(token);
    // Another owner's attempt does not use the token up.
    if (it == _previews.cend() || it->ownerId != ownerId) {
        return std::nullopt;
    }
    // Copied, because erasing invalidates the iterator. The token is spent even when it turns out
    // to have expired.
    const Preview preview = *it;
    _previews.erase(it);
    if (preview.expiresAt <= nowMs()) {
        return std::nullopt;
    }
    return preview.period;
}

QString ClearJobs::start(qint64 ownerId, QList<MediaRow> files) {
    const QString id = randomHex(kIdBytes);
    Job job;
    job.ownerId = ownerId;
    job.progress.total = files.size();
    // An empty list is done at once and gets no timer, as no step would ever finish it.
    job.progress.done = files.isEmpty();
    job.files = std::move(files);
    if (!job.progress.done) {
        job.timer = new QTimer(this);
        job.timer->setInterval(kStepInterval);
        connect(job.timer, &QTimer::timeout, this,
                [this, id] { runGuarded(_faultObserver, QStringLiteral("clear job"), [this, &id] { _step(id); }); });
        job.timer->start();
    }
    _jobs.insert(id, std::move(job));
    return id;
}

std::optional<ClearProgress> ClearJobs::progress(const QString &jobId, qint64 ownerId) const {
    const auto it = _jobs.constFind(jobId);
    if (it == _jobs.cend() || it->ownerId != ownerId) {
        return std::nullopt;
    }
    return it->progress;
}

void ClearJobs::_step(const QString &jobId) {
    const auto it = _jobs.find(jobId);
    // While held, the timer keeps ticking without effect, and the job resumes where it stopped
    // once released.
    if (it == _jobs.end() || _hooks.clearJobsHeld) {
        return;
    }
    Job &job = *it;
    for (int i = 0; i < kFilesPerStep && job.next < job.files.size(); ++i) {
        // Advanced before the work, so a file whose removal fails or throws is not tried again.
        const MediaRow &file = job.files[job.next++];
        // Files removed otherwise since the preview count as done.
        const auto now = _media.byId(file.id);
        if (!now || !now->isPresent()) {
            ++job.progress.removed;
            continue;
        }
        if (!_files.remove(file.id)) {
            ++job.progress.failed;
            continue;
        }
        // Marked cleared only after the file itself was removed; a failed removal leaves the state
        // as it was.
        _media.setState(file.id, MediaState::cleared);
        ++job.progress.removed;
        job.progress.bytes += file.size;
    }
    if (job.next >= job.files.size()) {
        job.progress.done = true;
        // Deleted later because this runs inside the timer's own timeout signal.
        job.timer->deleteLater();
        job.timer = nullptr;
    }
}

} // namespace tazu::server
