/*
 * Lets the call views run with no real call behind them. A test starts a session, edits it and
 * calls notify(); the views read it through session() and answer by calling operations, whose
 * names gather in calls in the order they came. Most operations are only recorded, so the session
 * stays as the test left it. Minimizing and opening the devices also change the session and
 * notify, as the views depend on those two flags.
 */
#pragma once

#include "app/calls/call_clock.h"
#include "app/calls/call_session.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_video_renderer.h"
#include "app/ui/call/call_view_host.h"
#include "util/completer.h"

#include <QStringList>

#include <memory>

namespace tazu::test {

// A call host for the views alone: a session the test sets, and a record
// of every operation the views call, by name.
class RecordingCallHost final : public CallViewHost {
public:
    // A panel still waiting for its list lets go.
    ~RecordingCallHost() override { deviceList.complete({}); }

    // A call with Боб (or `name`), in `phase`; notifies when asked.
    CallSession &start(CallPhase phase, bool video, bool outgoing = true, const QString &name = QStringLiteral("Боб")) {
        UserPublic peer;
        peer.id = 7;
        peer.username = QStringLiteral("bob");
        peer.displayName = name;
        // The counter gives each call its own id, call-1, then call-2, so a view can tell a new
        // call from the last. The returned reference holds until the next start() or end()
        // replaces the session.
        call = std::make_shared<CallSession>(1, QStringLiteral("call-%1").arg(++_calls), outgoing, peer, video, clock);
        call->phase = phase;
        // A working microphone is the default; tests for a missing one reset this track.
        call->micTrack = track(RtcMediaKind::audio);
        return *call;
    }
    void notify() { emit changed(); }
    void end() {
        // Cleared before the signal, so that listeners already find session() null.
        call.reset();
        emit changed();
    }

    [[nodiscard]] static std::shared_ptr<RtcMediaTrack> track(RtcMediaKind kind) {
        return RtcMediaTrack::makeRemote(kind, QStringLiteral("t"));
    }

    [[nodiscard]] const CallSession *session() const override { return call.get(); }
    [[nodiscard]] RtcVideoRenderer &localRenderer() override { return local; }
    [[nodiscard]] RtcVideoRenderer &remoteRenderer() override { return remote; }

    void accept(bool withVideo) override { record(withVideo ? "accept(video)" : "accept(voice)"); }
    void decline() override { record("decline"); }
    void hangup() override { record("hangup"); }
    void setMinimized(bool minimized) override {
        record(minimized ? "minimize" : "restore");
        // The operation is recorded even without a call; only the change of state needs one.
        if (call) {
            call->minimized = minimized;
            notify();
        }
    }
    void showDevices(bool open) override {
        record(open ? "devices(open)" : "devices(close)");
        if (call) {
            call->devicesOpen = open;
            notify();
        }
    }
    void toggleMic() override { record("toggleMic"); }
    void toggleCam() override { record("toggleCam"); }
    void flipCamera() override { record("flipCamera"); }
    [[nodiscard]] QCoro::Task<CallDeviceList> devices() override {
        // Counts requests, including those still waiting for an answer.
        deviceAsks += 1;
        // The copy lives in the coroutine's own frame, so the wait does not go through the host's
        // member.
        const Completer<CallDeviceList> answer = deviceList;
        co_return co_await answer;
    }
    void selectMic(std::optional<QString> id) override { record("selectMic", id); }
    void selectCamera(std::optional<QString> id) override { record("selectCamera", id); }
    void selectOutput(std::optional<QString> id) override { record("selectOutput", id); }
    [[nodiscard]] std::optional<QString> outputId() const override { return output; }

    [[nodiscard]] bool canShareScreen() const override { return true; }
    // With this true the views ask for a source from the list below and pass its id to
    // startScreen().
    [[nodiscard]] bool picksScreenSource() const override { return true; }
    [[nodiscard]] QList<RtcDisplaySource> screenSources() const override { return sources; }
    void startScreen(std::optional<QString> sourceId) override { record("startScreen", sourceId); }
    void stopScreen() override { record("stopScreen"); }

    // Shared with each session, so a test that sets activeSince from this clock measures on the
    // same scale as the session.
    std::shared_ptr<CallClock> clock = std::make_shared<CallClock>();
    std::shared_ptr<CallSession> call;
    RtcVideoRenderer local;
    RtcVideoRenderer remote;
    QStringList calls;
    // The devices' answer; the test completes it.
    Completer<CallDeviceList> deviceList;
    int deviceAsks = 0;
    std::optional<QString> output;
    QList<RtcDisplaySource> sources;

private:
    void record(const char *what, const std::optional<QString> &id) {
        // Writes the argument in brackets: window:42 for startScreen gives startScreen(window:42),
        // and no id gives selectMic(none).
        calls.append(QString::fromLatin1(what) + u'(' + id.value_or(QStringLiteral("none")) + u')');
    }
    void record(const char *what) { calls.append(QString::fromLatin1(what)); }

    int _calls = 0;
};

} // namespace tazu::test
