#pragma once

namespace tazu {

// Delivery state of a message on this device; never stored or sent.
enum class MsgStatus {
    sending,
    sent,
    failed,
};

} // namespace tazu
