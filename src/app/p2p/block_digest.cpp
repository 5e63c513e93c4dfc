/*
 * Hashes one block with SHA-256 away from the calling thread. add and finish only post jobs to the
 * strand, which share one State. The first exception is kept there: later pieces are skipped, and
 * finish delivers that error instead of a digest.
 */
#include "app/p2p/block_digest.h"

#include "crypto/sha256_stream.h"
#include "protocol/j.h"

#include <exception>

namespace tazu {

// Touched only by the strand's jobs, one at a time.
struct BlockDigest::State {
    Sha256Stream hash;
    std::exception_ptr error;
    Completer<QString> digest;
};

BlockDigest::BlockDigest() : _state(std::make_shared<State>()) {}

void BlockDigest::add(QByteArray bytes) {
    // The job holds the State, not this object.
    _strand.post([state = _state, bytes = std::move(bytes)] {
        if (state->error) {
            return;
        }
        try {
            state->hash.add(bytes);
        } catch (...) {
            state->error = std::current_exception();
        }
    });
}

Completer<QString>::Awaiter BlockDigest::finish() {
    _strand.post([state = _state] {
        if (state->error) {
            state->digest.fail(state->error);
            return;
        }
        try {
            state->digest.complete(b64e(state->hash.result()));
        } catch (...) {
            state->digest.fail(std::current_exception());
        }
    });
    return _state->digest.future();
}

} // namespace tazu
