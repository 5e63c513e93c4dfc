/*
 * Connects the call views to a CallManager: requests go down to the manager, and its changed and
 * message signals come back out as the host's own. Operations that yield a task are started
 * detached, so the caller gets neither a result nor a moment of completion. The remaining calls go
 * straight through and finish before returning, except devices(), whose task goes to the caller.
 */
#include "app/ui/call/call_manager_host.h"

#include "util/detached.h"

namespace tazu {
namespace {

const QString kWhat = QStringLiteral("звонок");

} // namespace

// The manager is kept by reference and must outlive the host. Both connections run signal to
// signal, so no state is copied here.
CallManagerHost::CallManagerHost(CallManager &calls) : _calls(calls) {
    connect(&calls, &CallManager::changed, this, &CallViewHost::changed);
    connect(&calls, &CallManager::message, this, &CallViewHost::message);
}

const CallSession *CallManagerHost::session() const {
    // A borrowed pointer: ownership stays with the manager's smart pointer, so fetch it again
    // after a change instead of storing it.
    return _calls.session().get();
}

RtcVideoRenderer &CallManagerHost::localRenderer() {
    return _calls.localRenderer();
}

RtcVideoRenderer &CallManagerHost::remoteRenderer() {
    return _calls.remoteRenderer();
}

void CallManagerHost::accept(bool withVideo) {
    startDetached(_calls.accept(withVideo), kWhat);
}

void CallManagerHost::decline() {
    startDetached(_calls.decline(), kWhat);
}

void CallManagerHost::hangup() {
    startDetached(_calls.hangup(), kWhat);
}

void CallManagerHost::setMinimized(bool minimized) {
    _calls.setMinimized(minimized);
}

void CallManagerHost::showDevices(bool open) {
    _calls.showDevices(open);
}

void CallManagerHost::toggleMic() {
    startDetached(_calls.toggleMic(), kWhat);
}

void CallManagerHost::toggleCam() {
    startDetached(_calls.toggleCam(), kWhat);
}

void CallManagerHost::flipCamera() {
    startDetached(_calls.flipCamera(), kWhat);
}

QCoro::Task<CallDeviceList> CallManagerHost::devices() {
    // Not detached like the operations around it, because the caller needs the list the task
    // produces.
    return _calls.devices();
}

void CallManagerHost::selectMic(std::optional<QString> id) {
    startDetached(_calls.selectMic(std::move(id)), kWhat);
}

void CallManagerHost::selectCamera(std::optional<QString> id) {
    startDetached(_calls.selectCamera(std::move(id)), kWhat);
}

void CallManagerHost::selectOutput(std::optional<QString> id) {
    startDetached(_calls.selectOutput(std::move(id)), kWhat);
}

std::optional<QString> CallManagerHost::outputId() const {
    return _calls.outputId();
}

bool CallManagerHost::canShareScreen() const {
    return CallManager::canShareScreen();
}

bool CallManagerHost::picksScreenSource() const {
    return CallManager::picksScreenSource();
}

QList<RtcDisplaySource> CallManagerHost::screenSources() const {
    return _calls.screenSources();
}

void CallManagerHost::startScreen(std::optional<QString> sourceId) {
    startDetached(_calls.startScreen(std::move(sourceId)), kWhat);
}

void CallManagerHost::stopScreen() {
    _calls.stopScreen();
}

} // namespace tazu
