#pragma once

#include "protocol/j.h"
#include "util/async_mutex.h"

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>

namespace tazu {

// The ordered signal sender of one transfer link: the offer or answer
// leaves first, then the local candidates one by one in the order they were
// produced. Candidates of a link whose description never got through never
// leave. Held by std::shared_ptr.
class TransferSignals final : public std::enable_shared_from_this<TransferSignals> {
public:
    // Delivers one signal; false when it could not be addressed.
    using Send = std::function<QCoro::Task<bool>(Json signal)>;

    explicit TransferSignals(Send send) : _send(std::move(send)) {}

    // Sends the description, then releases the queued candidates; false
    // when it was not delivered or the sequencer closed.
    QCoro::Task<bool> description(Json signal);
    // Sends after the previous candidate, or queues until the description went.
    QCoro::Task<void> candidate(Json signal);
    void close();

private:
    static QCoro::Task<void> _sendInTurn(std::shared_ptr<TransferSignals> self, Json signal);

    Send _send;
    std::deque<Json> _queue;
    AsyncMutex _chain;
    bool _described = false;
    bool _closed = false;
};

} // namespace tazu
