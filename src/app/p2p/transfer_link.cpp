/*
 * Shuts a link down once: the synchronous parts first, then whoever waits on the answer or the LAN
 * attempt is woken, and last the parts whose closing must be awaited.
 */
#include "app/p2p/transfer_link.h"

#include "app/rtc/rtc_data_channel.h"
#include "app/rtc/rtc_peer_connection.h"

namespace tazu {

QCoro::Task<void> TransferLink::close() {
    if (closed) {
        co_return;
    }
    // Set before any await, so a second call made while the first is still closing returns at
    // once.
    closed = true;
    if (signalQueue) {
        signalQueue->close();
    }
    if (dc) {
        dc->close();
    }
    if (pc) {
        pc->close();
    }
    // After these copies the coroutine touches no member, so the link may be destroyed while a
    // close below is awaited.
    const auto chosen = channel;
    const auto server = lanServer;
    const auto read = source;
    if (lanAttempt) {
        lanAttempt->complete(false);
    }
    answer.complete();
    try {
        if (chosen) {
            co_await chosen->close();
        }
        if (server) {
            co_await server->close();
        }
        if (read) {
            co_await read->close();
        }
    } catch (...) {
        // Closing never fails a transfer's end.
    }
}

} // namespace tazu
