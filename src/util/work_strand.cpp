#include "util/work_strand.h"

#include <QThreadPool>

#include <openssl/crypto.h>

namespace tazu {

namespace {

constexpr int kBulkPriority = -1;

} // namespace

WorkStrand::WorkStrand() : _state(std::make_shared<State>()) {}

void WorkStrand::post(std::function<void()> job) {
    {
        const std::lock_guard guard(_state->lock);
        _state->jobs.push_back(std::move(job));
        if (_state->running) {
            return;
        }
        _state->running = true;
    }
    // Behind the short jobs (reads, writes) queued meanwhile: a strand is
    // bulk work, and what waits on those jobs would feed it.
    QThreadPool::globalInstance()->start([state = _state] { _drain(state); }, kBulkPriority);
}

void WorkStrand::_drain(const std::shared_ptr<State> &state) {
    for (;;) {
        std::function<void()> job;
        {
            const std::lock_guard guard(state->lock);
            if (state->jobs.empty()) {
                state->running = false;
                break;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        job();
    }
    // Pooled threads outlive OpenSSL's exit handler (see onWorker).
    OPENSSL_thread_stop();
}

} // namespace tazu
