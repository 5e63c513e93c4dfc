#pragma once

namespace tazu {

// Every time limit of the call engine, in milliseconds. Tests shrink them.
struct CallTimings final {
    // No answer on either side.
    int ringMs = 45000;
    // Answered but the media never connected.
    int connectingMs = 30000;
    // A recovery attempt while connecting.
    int connectingRecoveryMs = 8000;
    // The link dropped: a recovery attempt, and the end when it stays down.
    int dropRecoveryMs = 3000;
    int lostMs = 35000;
    // The end screen: plain, after a tone, and for a long text.
    int endScreenMs = 1200;
    int endScreenToneMs = 2200;
    int endScreenLongMs = 6000;
    // An audio check or device opening slower than this shows a hint.
    int slowHintMs = 1200;
    // How long placing and accepting wait for the devices to open.
    int callerDevicesMs = 1500;
    int calleeDevicesMs = 1000;
    // Listing devices while opening them or counting cameras, and for the
    // devices panel.
    int deviceListMs = 5000;
    int panelListMs = 10000;
    // A device that delivers nothing within this counts as not answering.
    int captureMs = 60000;
    // How long the callee waits for the peer's tracks, polling in steps.
    int remoteTracksMs = 3000;
    int remoteTracksStepMs = 20;
    // A renegotiation waits this long for its answer.
    int renegotiationMs = 15000;
    // An active call notifies its screens this often.
    int tickMs = 1000;
};

} // namespace tazu
