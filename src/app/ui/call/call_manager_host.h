/*
 * Lets code that knows just the CallViewHost interface drive a CallManager. No call state is held
 * here: each query is answered by the manager at the time it is asked. The void operations report
 * nothing back, so a view should redraw on the inherited changed signal and not right after
 * calling one.
 */
#pragma once

#include "app/ui/call/call_view_host.h"

namespace tazu {

// The call views' host over the program's call manager: reads its session
// and starts its operations, each in the background.
class CallManagerHost final : public CallViewHost {
    Q_OBJECT

public:
    explicit CallManagerHost(CallManager &calls);

    // Not owned by the caller, and good only while the manager keeps that session.
    [[nodiscard]] const CallSession *session() const override;
    [[nodiscard]] RtcVideoRenderer &localRenderer() override;
    [[nodiscard]] RtcVideoRenderer &remoteRenderer() override;

    void accept(bool withVideo) override;
    void decline() override;
    void hangup() override;
    void setMinimized(bool minimized) override;
    void showDevices(bool open) override;

    void toggleMic() override;
    void toggleCam() override;
    void flipCamera() override;
    // The caller must await this task to get the list.
    [[nodiscard]] QCoro::Task<CallDeviceList> devices() override;
    void selectMic(std::optional<QString> id) override;
    void selectCamera(std::optional<QString> id) override;
    void selectOutput(std::optional<QString> id) override;
    [[nodiscard]] std::optional<QString> outputId() const override;

    [[nodiscard]] bool canShareScreen() const override;
    [[nodiscard]] bool picksScreenSource() const override;
    [[nodiscard]] QList<RtcDisplaySource> screenSources() const override;
    void startScreen(std::optional<QString> sourceId) override;
    void stopScreen() override;

private:
    // Not owned; it has to live longer than this host.
    CallManager &_calls;
};

} // namespace tazu
