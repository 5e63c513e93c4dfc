#pragma once

#include "util/completer.h"
#include "util/work_strand.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace tazu {

// The SHA-256 of one block, fed piece by piece in order on a worker strand:
// the thread that moves the bytes never hashes, and the blocks of a
// transfer hash side by side, since one hash alone is slower than the link.
class BlockDigest final {
public:
    BlockDigest();

    // Queues the bytes; they are shared, not copied.
    void add(QByteArray bytes);
    // Ends the block: standard base64 with padding, once every piece is in.
    // Called once.
    [[nodiscard]] Completer<QString>::Awaiter finish();

private:
    struct State;

    std::shared_ptr<State> _state;
    WorkStrand _strand;
};

} // namespace tazu
