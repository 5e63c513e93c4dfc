/*
 * Keeps the user's microphone, camera and output choices in the client's preferences, lists
 * devices through the RTC engine, and limits how long a call waits for its devices to open.
 */
#include "app/calls/call_manager.h"

#include "app/calls/call_client.h"
#include "app/prefs.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_media_track.h"
#include "util/with_timeout.h"

namespace tazu {

namespace {

// Gives a task without a result the value true, so it can be raced against a timeout. An exception
// from the opening passes on through the co_await.
QCoro::Task<bool> finished(QCoro::Task<void> opening) {
    co_await std::move(opening);
    co_return true;
}

} // namespace

QCoro::Task<void> CallManager::_openDevices(Session session, AudioCheck check, bool cameraWanted, int waitMs) {
    // Opening goes on in the background past the wait; its tracks join later.
    (void)co_await firstOfWithTimeout(finished(_startDevices(std::move(session), std::move(check), cameraWanted)),
                                      std::chrono::milliseconds(waitMs));
}

QCoro::Task<void> CallManager::_startDevices(Session, AudioCheck, bool) {
    co_return;
}

QCoro::Task<void> CallManager::toggleMic() {
    co_return;
}

QCoro::Task<void> CallManager::toggleCam() {
    co_return;
}

QCoro::Task<void> CallManager::flipCamera() {
    co_return;
}

QCoro::Task<void> CallManager::selectMic(std::optional<QString> id) {
    _client->prefs().setCallMicId(id);
    co_return;
}

QCoro::Task<void> CallManager::selectCamera(std::optional<QString> id, bool remember) {
    // A choice made with remember false leaves the stored camera id as it was.
    if (remember) {
        _client->prefs().setCallCamId(id);
    }
    co_return;
}

QCoro::Task<void> CallManager::selectOutput(std::optional<QString> id) {
    _client->prefs().setCallOutId(id);
    co_return;
}

// Reads back what selectOutput stored; nullopt means no output id is set.
std::optional<QString> CallManager::outputId() const {
    return _client->prefs().callOutId();
}

QCoro::Task<CallDeviceList> CallManager::devices() {
    co_return CallDeviceList{co_await _rtc.devices(), std::nullopt};
}

QCoro::Task<void> CallManager::_applyOutput(Session, bool) {
    co_return;
}

} // namespace tazu
