#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace tazu::test {

// Keeps every worker of the global pool busy until released (or destroyed),
// so a job handed to the pool meanwhile is known to wait: a test forces
// "still running" instead of hoping that a job is slow enough.
class HeldWorkers final {
public:
    HeldWorkers() : _count(QThreadPool::globalInstance()->maxThreadCount()) {
        auto started = std::make_shared<QSemaphore>();
        for (int i = 0; i < _count; ++i) {
            QThreadPool::globalInstance()->start([started, proceed = _proceed] {
                started->release();
                proceed->acquire();
            });
        }
        started->acquire(_count);
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers &) = delete;
    HeldWorkers &operator=(const HeldWorkers &) = delete;

    void release() {
        _proceed->release(_count);
        _count = 0;
    }

private:
    // Shared with the workers: one may still be leaving acquire() when this goes.
    std::shared_ptr<QSemaphore> _proceed = std::make_shared<QSemaphore>();
    int _count;
};

} // namespace tazu::test
