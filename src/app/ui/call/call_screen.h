#pragma once

#include <QWidget>

namespace tazu {

class CallBackdrop;
class CallControls;
class CallDevicesPanel;
class CallIconButton;
class CallPill;
class CallPulse;
class CallScrims;
class CallText;
class CallVideoView;
class CallViewHost;
class Providers;
class RemoteVideo;
struct CallSession;

// The whole-window call: the backdrop or video, the peer, the status and
// hint, and the buttons of the phase. It shows what the host's session
// holds and is updated in place on each change.
class CallScreen final : public QWidget {
    Q_OBJECT

public:
    CallScreen(CallViewHost &host, Providers &providers, QWidget *parent = nullptr);

    void setSession(const CallSession &session);

    // Its parts, for the layer and tests.
    [[nodiscard]] CallBackdrop &backdrop() const { return *_backdrop; }
    [[nodiscard]] RemoteVideo &remoteVideo() const { return *_remote; }
    [[nodiscard]] CallVideoView &selfView() const { return *_self; }
    [[nodiscard]] CallVideoView &preview() const { return *_preview; }
    [[nodiscard]] CallControls &controls() const { return *_controls; }
    [[nodiscard]] CallPulse &pulse() const { return *_pulse; }
    [[nodiscard]] CallDevicesPanel *devicesPanel() const { return _devices; }
    [[nodiscard]] bool videoMode() const { return _videoMode; }
    // The peer's name and the status as drawn: in the avatar view or over video.
    [[nodiscard]] CallText &name() const;
    [[nodiscard]] CallText &status() const;
    // The hint on show, if any.
    [[nodiscard]] CallText *hint() const;
    [[nodiscard]] QWidget *minimizeButton() const;
    [[nodiscard]] QStringList pills() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _arrange();
    void _setAvatar();
    void _openDevices(bool open, const CallSession &session);

    CallViewHost &_host;
    Providers &_providers;
    CallBackdrop *_backdrop;
    RemoteVideo *_remote;
    CallVideoView *_self;
    CallScrims *_scrims;
    CallIconButton *_minimize;
    CallPill *_secure;
    // The avatar view.
    QWidget *_peerInfo;
    CallPulse *_pulse;
    CallText *_name;
    CallText *_status;
    CallText *_hint;
    // Over video.
    QWidget *_compact;
    CallText *_compactName;
    CallText *_compactStatus;
    QWidget *_hintBox;
    CallText *_boxedHint;
    CallPill *_sharing;
    CallPill *_peerNoMic;
    CallPill *_peerMicOff;
    CallControls *_controls;
    CallVideoView *_preview;
    CallDevicesPanel *_devices = nullptr;
    bool _videoMode = false;
    bool _selfFull = false;
    qint64 _peerId = 0;
    QString _peerName;
    // What the avatar was made for.
    qint64 _avatarPeer = -1;
    int _avatarSize = 0;
};

} // namespace tazu
