// The stored device state and session records, as read back from storage.
// What a record writes must read back: a stored state that cannot be read
// again would lose the device's sessions.
#include "support/fuzz_support.h"

#include "crypto/signal/device_session.h"
#include "crypto/signal/session_record.h"
#include "e2e/device_state.h"

using namespace tazu;

namespace {

template <typename T>
void readStored(const QByteArray &text) {
    const Json written = T::fromJson(J::decode(text)).toJson();
    try {
        (void)T::fromJson(J::decode(jsonText(written)));
    } catch (const TazuError &) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return fuzz::dispatch(data, size, {readStored<DeviceState>, readStored<SessionRecord>, readStored<DeviceSession>});
}
