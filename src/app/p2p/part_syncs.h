#pragma once

#include "app/p2p/part_file.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tazu {

// The syncs of a sink's part. The bytes reach the disk before the record
// that vouches for them: a resume never checks what lies before its offset
// again. Syncs run one after another beside the writes, so the disk's wait
// holds up no transfer; an offset kept while one runs waits for the next,
// which covers the newest kept.
class PartSyncs final {
public:
    // Records an offset whose bytes are on the disk.
    using Record = std::function<QCoro::Task<void>(qint64 offset)>;
    enum class Failure { raise, ignore };

    // Every write to `part` before this call has ended, so a sync begun
    // after it covers all the offset vouches for. Throws what an earlier
    // sync or record failed with. `record` may hold the sink: it is let go
    // once the syncs run dry.
    void keep(OpenPart part, qint64 offset, Record record);
    // Waits for the running syncs. A failed one only leaves its offset
    // unrecorded: a pause or a new start goes on; a finish reports it.
    QCoro::Task<void> settle(Failure failure);

private:
    struct Pending {
        std::optional<qint64> offset;
        std::exception_ptr failure;
        bool running = false;
    };
    static QCoro::Task<void> _run(std::shared_ptr<Pending> pending, OpenPart part, Record record);

    std::shared_ptr<Pending> _pending = std::make_shared<Pending>();
    std::optional<QCoro::Task<void>> _syncing;
};

} // namespace tazu
