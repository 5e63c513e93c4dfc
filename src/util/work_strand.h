#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tazu {

// Runs jobs one after another on the global thread pool, in the order they
// were posted, without a trip through any event loop between them. Separate
// strands run side by side. A job must not throw.
class WorkStrand final {
public:
    WorkStrand();

    void post(std::function<void()> job);

private:
    struct State {
        std::mutex lock;
        std::deque<std::function<void()>> jobs;
        bool running = false;
    };

    static void _drain(const std::shared_ptr<State> &state);

    std::shared_ptr<State> _state;
};

} // namespace tazu
