/*
 * Syncs a part beside its writes, one sync at a time, and records an offset only after the sync
 * that covers it. While a run is active, keep just replaces the waiting offset: if 20 and 30
 * arrive during the sync for 10, 10 is recorded, then 30. A failure waits in the shared state for
 * the next keep or settle.
 */
#include "app/p2p/part_syncs.h"

namespace tazu {

void PartSyncs::keep(OpenPart part, qint64 offset, Record record) {
    // Taken out as it is thrown, so it is reported once; the new offset is not queued then.
    if (std::exception_ptr failure = std::exchange(_pending->failure, nullptr)) {
        std::rethrow_exception(failure);
    }
    _pending->offset = offset;
    if (!_pending->running) {
        _pending->running = true;
        _syncing = _run(_pending, std::move(part), std::move(record));
    }
}

QCoro::Task<void> PartSyncs::_run(std::shared_ptr<Pending> pending, OpenPart part, Record record) {
    try {
        while (const std::optional<qint64> offset = std::exchange(pending->offset, std::nullopt)) {
            auto syncing = syncPart(part);
            co_await std::move(syncing);
            auto recording = record(*offset);
            co_await std::move(recording);
        }
    } catch (...) {
        pending->offset.reset();
        pending->failure = std::current_exception();
    }
    // The sink closes its part as the only holder, and the record's hold on
    // the sink must not outlive the run.
    part.reset();
    record = nullptr;
    pending->running = false;
}

QCoro::Task<void> PartSyncs::settle(Failure failure) {
    if (std::optional<QCoro::Task<void>> syncing = std::exchange(_syncing, std::nullopt)) {
        co_await std::move(*syncing);
    }
    const std::exception_ptr failed = std::exchange(_pending->failure, nullptr);
    if (failed && failure == Failure::raise) {
        std::rethrow_exception(failed);
    }
}

} // namespace tazu
