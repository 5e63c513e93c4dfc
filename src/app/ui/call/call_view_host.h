#pragma once

#include "app/calls/call_manager.h"
#include "app/rtc/rtc_types.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tazu {

// What the call views read of the call and every operation they call. The
// views hold no call state: each change() brings them the current session.
class CallViewHost : public QObject {
    Q_OBJECT

public:
    // The call in progress, or null.
    [[nodiscard]] virtual const CallSession *session() const = 0;
    [[nodiscard]] virtual RtcVideoRenderer &localRenderer() = 0;
    [[nodiscard]] virtual RtcVideoRenderer &remoteRenderer() = 0;

    virtual void accept(bool withVideo) = 0;
    virtual void decline() = 0;
    virtual void hangup() = 0;
    virtual void setMinimized(bool minimized) = 0;
    virtual void showDevices(bool open) = 0;

    virtual void toggleMic() = 0;
    virtual void toggleCam() = 0;
    virtual void flipCamera() = 0;
    [[nodiscard]] virtual QCoro::Task<CallDeviceList> devices() = 0;
    virtual void selectMic(std::optional<QString> id) = 0;
    virtual void selectCamera(std::optional<QString> id) = 0;
    virtual void selectOutput(std::optional<QString> id) = 0;
    [[nodiscard]] virtual std::optional<QString> outputId() const = 0;

    [[nodiscard]] virtual bool canShareScreen() const = 0;
    [[nodiscard]] virtual bool picksScreenSource() const = 0;
    // Screens and windows with thumbnails; empty on any failure.
    [[nodiscard]] virtual QList<RtcDisplaySource> screenSources() const = 0;
    virtual void startScreen(std::optional<QString> sourceId) = 0;
    virtual void stopScreen() = 0;

signals:
    void changed();
    // A short word for the user, shown in passing.
    void message(const QString &text);
};

} // namespace tazu
