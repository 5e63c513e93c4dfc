#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tazu {

class CallClient;
class CallState;
class RtcEngine;

// Where the call's received audio plays: the stored output, or the
// system's when none is stored.
class CallOutput final {
public:
    CallOutput(CallClient &client, RtcEngine &rtc, CallState &state);

    // Stores the choice (none: as in the system) and moves a live call to it.
    QCoro::Task<void> select(std::optional<QString> id);
    // The stored output; none for the system's.
    [[nodiscard]] std::optional<QString> id() const;
    // Routes received audio to the stored output.
    QCoro::Task<void> apply();

private:
    CallClient &_client;
    RtcEngine &_rtc;
    CallState &_state;
    // Where the engine plays received audio; none for its own output.
    std::optional<QString> _route;
};

} // namespace tazu
