/*
 * Sends one link's description and candidates in order. Candidates wait in the queue until the
 * description is delivered; after that each send holds the same lock, so they leave one at a time.
 * Closing empties the queue, and candidates still waiting for the lock find it closed and are
 * dropped.
 */
#include "app/p2p/transfer_signals.h"

#include <vector>

namespace tazu {

QCoro::Task<bool> TransferSignals::description(Json signal) {
    if (_closed) {
        co_return false;
    }
    auto self = shared_from_this();
    const bool delivered = co_await _send(std::move(signal));
    if (!delivered || self->_closed) {
        co_return false;
    }
    self->_described = true;
    std::vector<QCoro::Task<void>> sends;
    // QCoro tasks start when called, so each queued candidate asks for the lock here, in queue
    // order, before the first is awaited.
    for (Json &queued : self->_queue) {
        sends.push_back(_sendInTurn(self, std::move(queued)));
    }
    self->_queue.clear();
    for (auto &send : sends) {
        co_await std::move(send);
    }
    co_return true;
}

QCoro::Task<void> TransferSignals::candidate(Json signal) {
    if (_closed) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    if (!_described) {
        _queue.push_back(std::move(signal));
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return _sendInTurn(shared_from_this(), std::move(signal));
}

void TransferSignals::close() {
    _closed = true;
    _queue.clear();
}

QCoro::Task<void> TransferSignals::_sendInTurn(std::shared_ptr<TransferSignals> self, Json signal) {
    auto guard = co_await self->_chain.lock();
    if (self->_closed) {
        co_return;
    }
    try {
        co_await self->_send(std::move(signal));
    } catch (...) {
        // A lost candidate only narrows the choice of routes.
    }
}

} // namespace tazu
